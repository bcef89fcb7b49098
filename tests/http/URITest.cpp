#include "http/IdURI.h"
#include "http/IdURIReference.h"

#include "http/IdException.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>

namespace quenloft {
namespace {

// The request target the client sends for a parsed URL.
std::string Target(const TIdURI& U)
{
  return U.Path + U.Document + U.Params;
}

TEST(URIParse, AbsoluteUrlSplitsIntoEveryPart)
{
  TIdURI U("http://joe:secret@www.example.com:8080/dir/sub/movie.swf?a=1&b=2#top");
  EXPECT_EQ(U.Protocol, "http");
  EXPECT_EQ(U.Username, "joe");
  EXPECT_EQ(U.Password, "secret");
  EXPECT_EQ(U.Host, "www.example.com");
  EXPECT_EQ(U.Port, "8080");
  EXPECT_EQ(U.Path, "/dir/sub/");
  EXPECT_EQ(U.Document, "movie.swf");
  EXPECT_EQ(U.Params, "?a=1&b=2");
  EXPECT_EQ(U.Bookmark, "top");
  EXPECT_EQ(U.URI, "http://joe:secret@www.example.com:8080/dir/sub/movie.swf?a=1&b=2#top");

  EXPECT_EQ(U.GetFullURI(), U.URI);
  EXPECT_EQ(U.GetFullURI(false, false), "http://www.example.com:8080/dir/sub/movie.swf?a=1&b=2");
  EXPECT_EQ(U.GetFullURI(true, false), "http://joe:secret@www.example.com:8080/dir/sub/movie.swf?a=1&b=2");
}

TEST(URIParse, HostOnlyGivesRootPathAndNoDocument)
{
  for (const char* text : {"http://www.example.com", "http://www.example.com/"}) {
    TIdURI U(text);
    EXPECT_EQ(U.Host, "www.example.com") << text;
    EXPECT_EQ(U.Path, "/") << text;
    EXPECT_EQ(U.Document, "") << text;
    EXPECT_EQ(U.Params, "") << text;
    EXPECT_EQ(U.Port, "") << text;
  }
}

TEST(URIParse, EqualsSignWithoutQueryIsPartOfThePath)
{
  // Only "?" starts the query (RFC 3986 3.4); an "=" in a segment is a path
  // byte, so a relative reference resolves against "/dir/a=b/".
  TIdURI U("http://h/dir/a=b/file.swf");
  EXPECT_EQ(U.Path, "/dir/a=b/");
  EXPECT_EQ(U.Document, "file.swf");
  EXPECT_EQ(U.Params, "");
  EXPECT_EQ(Target(U), "/dir/a=b/file.swf");

  // With a "?" the "=" before it is just part of the path.
  TIdURI Q("http://h/a=b/file.php?x=1");
  EXPECT_EQ(Q.Path, "/a=b/");
  EXPECT_EQ(Q.Document, "file.php");
  EXPECT_EQ(Q.Params, "?x=1");
}

TEST(URIParse, BackSlashesBecomeForwardSlashes)
{
  TIdURI U("http:\\\\host\\dir\\sub\\file.swf");
  EXPECT_EQ(U.URI, "http://host/dir/sub/file.swf");
  EXPECT_EQ(U.Protocol, "http");
  EXPECT_EQ(U.Host, "host");
  EXPECT_EQ(U.Path, "/dir/sub/");
  EXPECT_EQ(U.Document, "file.swf");
  EXPECT_EQ(TIdURI::PathNormalize("a\\b\\\\c/"), "a/b//c/");
}

TEST(URIParse, FragmentRulesDifferForAbsoluteAndRelative)
{
  TIdURI abs("http://h/a.html#sec");
  EXPECT_EQ(abs.Document, "a.html");
  EXPECT_EQ(abs.Bookmark, "sec");
  EXPECT_EQ(Target(abs), "/a.html");

  TIdURI absQuery("http://h/a.php?x=1#sec");
  EXPECT_EQ(absQuery.Params, "?x=1");
  EXPECT_EQ(absQuery.Bookmark, "sec");

  // A relative reference loses its fragment too: it is never sent.
  TIdURI rel("page.html#frag");
  EXPECT_EQ(rel.Document, "page.html");
  EXPECT_EQ(rel.Bookmark, "frag");

  TIdURI relQuery("page.php?x=1#frag");
  EXPECT_EQ(relQuery.Document, "page.php");
  EXPECT_EQ(relQuery.Params, "?x=1");
  EXPECT_EQ(relQuery.Bookmark, "frag");
}

TEST(URIParse, RelativeReferencesHaveNoLeadingSlashAdded)
{
  TIdURI bare("page.html");
  EXPECT_EQ(bare.Protocol, "");
  EXPECT_EQ(bare.Host, "");
  EXPECT_EQ(bare.Path, "");
  EXPECT_EQ(bare.Document, "page.html");

  TIdURI up("../movies/intro.swf");
  EXPECT_EQ(up.Path, "../movies/");
  EXPECT_EQ(up.Document, "intro.swf");

  TIdURI rooted("/movies/intro.swf?v=2");
  EXPECT_EQ(rooted.Host, "");
  EXPECT_EQ(rooted.Path, "/movies/");
  EXPECT_EQ(rooted.Params, "?v=2");
}

TEST(URIParse, UserInformationEdges)
{
  TIdURI userOnly("ftp://anna@host/");
  EXPECT_EQ(userOnly.Username, "anna");
  EXPECT_EQ(userOnly.Password, "");
  EXPECT_EQ(userOnly.Host, "host");

  // An empty user name clears the password.
  TIdURI noUser("http://:pw@host/x");
  EXPECT_EQ(noUser.Username, "");
  EXPECT_EQ(noUser.Password, "");
  EXPECT_EQ(noUser.Host, "host");
  EXPECT_EQ(noUser.GetFullURI(), "http://host/x");

  TIdURI colonInPassword("http://u:p:q@host:81/");
  EXPECT_EQ(colonInPassword.Password, "p:q");
  EXPECT_EQ(colonInPassword.Port, "81");
}

TEST(URIParse, MalformedTextYieldsOddFieldsWithoutFailing)
{
  // A query right after the host ends the authority (RFC 3986 3.2).
  TIdURI U("http://host?x=1");
  EXPECT_EQ(U.Host, "host");
  EXPECT_EQ(U.Path, "/");
  EXPECT_EQ(U.Params, "?x=1");

  TIdURI empty("http://");
  EXPECT_EQ(empty.Protocol, "http");
  EXPECT_EQ(empty.Host, "");
  EXPECT_EQ(empty.Path, "/");
}

TEST(URIParse, ParsingAgainClearsEveryField)
{
  TIdURI U("https://u:p@h:1/d/f?q#b");
  U.SetURI("x.html");
  EXPECT_EQ(U.Protocol, "");
  EXPECT_EQ(U.Username, "");
  EXPECT_EQ(U.Password, "");
  EXPECT_EQ(U.Host, "");
  EXPECT_EQ(U.Port, "");
  EXPECT_EQ(U.Path, "");
  EXPECT_EQ(U.Document, "x.html");
  EXPECT_EQ(U.Params, "");
  EXPECT_EQ(U.Bookmark, "");
  EXPECT_EQ(U.URI, "x.html");

  TIdURI blank{std::string()};
  EXPECT_EQ(blank.URI, "");
  EXPECT_EQ(blank.Path, "");
}

struct ShapeCase {
  const char* Text;
  const char* Protocol;
  const char* Username;
  const char* Host;
  const char* Port;
  const char* Path;
  const char* Document;
  const char* Params;
  const char* Bookmark;
};

TEST(URIParse, PartsAreFoundByTheirPlaceNotBySearchingForMarks)
{
  const ShapeCase cases[] = {
      // "://", "@" and ":" in a query are query bytes.
      {"/go?u=http://example.org/x", "", "", "", "", "/", "go", "?u=http://example.org/x", ""},
      {"http://h/p?who=a@b.c:9", "http", "", "h", "", "/", "p", "?who=a@b.c:9", ""},
      {"http://host:8080?q", "http", "", "host", "8080", "/", "", "?q", ""},
      {"http://host#f/g?h", "http", "", "host", "", "/", "", "", "f/g?h"},
      // User information ends at the authority's last "@".
      {"http://u@evil@real:81/x", "http", "u@evil", "real", "81", "/", "x", "", ""},
      // IP literals keep their brackets; the port follows the "]".
      {"http://[::1]:8080/x.swf", "http", "", "[::1]", "8080", "/", "x.swf", "", ""},
      {"http://[fe80::1]/", "http", "", "[fe80::1]", "", "/", "", "", ""},
      // A scheme must come before any "/", "?" or "#" and have scheme syntax.
      {"mailto:a@b", "mailto", "", "", "", "", "a@b", "", ""},
      {"a b:c/d", "", "", "", "", "a b:c/", "d", "", ""},
      {"dir/x:y.swf", "", "", "", "", "dir/", "x:y.swf", "", ""},
      {"?q=a:b", "", "", "", "", "", "", "?q=a:b", ""},
      // A network-path reference names a host without a scheme.
      {"//other:82/x?y", "", "", "other", "82", "/", "x", "?y", ""},
  };
  for (const auto& c : cases) {
    const TIdURI U(c.Text);
    EXPECT_EQ(U.Protocol, c.Protocol) << c.Text;
    EXPECT_EQ(U.Username, c.Username) << c.Text;
    EXPECT_EQ(U.Host, c.Host) << c.Text;
    EXPECT_EQ(U.Port, c.Port) << c.Text;
    EXPECT_EQ(U.Path, c.Path) << c.Text;
    EXPECT_EQ(U.Document, c.Document) << c.Text;
    EXPECT_EQ(U.Params, c.Params) << c.Text;
    EXPECT_EQ(U.Bookmark, c.Bookmark) << c.Text;
  }
}

TEST(URIAddress, HostsThatCannotGoIntoARequest)
{
  using namespace std::string_view_literals;
  const std::pair<std::string_view, bool> cases[] = {
      {"http://www.example.com:81/", true},
      {"http://[::1]/", true},
      {"http://[2001:db8::7]/", true},
      {"http://h%41st/", true},
      {"http://h st/", false},
      {"http://h\x7fst/", false},
      {"http://h\xc3\xa9/", false},
      {"http://[::1/", false},
      {"http://[::1]x/", false},
      {"http://[v1.x]/", false},
      {"http://[fe80::1%25eth0]/", false},
      {"http://us\ter:pw@h/", false},
      {"http://user:p\nw@h/", false},
      {"http://[::\0\0001]/"sv, false},
      {"http://us\ter@[::1]/", false},
  };
  for (const auto& [text, fine] : cases) {
    const TIdURI uri{std::string(text)};
    EXPECT_EQ(AddressProblem(uri).empty(), fine) << text << ": " << AddressProblem(uri);
  }
  EXPECT_EQ(HostWithoutBrackets("[::1]"), "::1");
  EXPECT_EQ(HostWithoutBrackets("h"), "h");
}

TEST(URIBuild, MissingProtocolOrHostRaises)
{
  TIdURI U;
  try {
    U.GetFullURI();
    FAIL() << "built a URI without protocol";
  } catch (const EIdURIException& e) {
    EXPECT_STREQ(e.what(), "Protocol field is empty");
  }
  U.Protocol = "http";
  try {
    U.GetFullURI();
    FAIL() << "built a URI without host";
  } catch (const EIdURIException& e) {
    EXPECT_STREQ(e.what(), "Host field is empty");
  }
  U.Host = "h";
  EXPECT_EQ(U.GetFullURI(), "http://h");
}

TEST(URIBuild, GetURIStoresFullTextAndReturnsBareOne)
{
  TIdURI U;
  U.Protocol = "http";
  U.Username = "u";
  U.Password = "p";
  U.Host = "h";
  U.Port = "8080";
  U.Path = "/d/";
  U.Document = "f.swf";
  U.Params = "?x";
  U.Bookmark = "b";
  EXPECT_EQ(U.GetURI(), "http://h:8080/d/f.swf?x");
  EXPECT_EQ(U.URI, "http://u:p@h:8080/d/f.swf?x#b");
}

struct ResolveCase {
  const char* Base;
  const char* New;
  const char* Expected;
};

TEST(ResolveReference, RedirectsGoWhereTheRFCSays)
{
  const ResolveCase cases[] = {
      // "..b" is a segment name, not a step up.
      {"http://h/a/page", "..b/x.swf", "http://h/a/..b/x.swf"},
      // An absolute path loses its dot segments too.
      {"http://h/a/b/", "/c/../d", "http://h/d"},
      {"http://h/dir/sub/", "../", "http://h/dir/"},
      {"http://h/dir/sub/", "../x/", "http://h/dir/x/"},
      {"http://h/dir/sub/", "../../../", "http://h/"},
      {"http://h/", "../../x", "http://h/x"},
      // The last segment of the base is its document, which a reference replaces.
      {"http://h/a/b", "c", "http://h/a/c"},
      // Empty segments are segments.
      {"http://h/a//b/", "c//d/", "http://h/a//b/c//d/"},
      {"http://h/a/b/", "./c/", "http://h/a/b/c/"},
      {"http://h/a/b/", "..", "http://h/a/"},
      // A query or a fragment alone keeps the document.
      {"http://h/d/p.html?q", "?r", "http://h/d/p.html?r"},
      {"http://h/d/p.html?q", "#f", "http://h/d/p.html?q#f"},
      {"http://h", "x", "http://h/x"},
      {"http://h/a/", "https://o/./x/../y", "https://o/y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveReference(c.Base, c.New), c.Expected) << c.Base << " + " << c.New;
}

TEST(ResolveReference, RelativeReferenceResolvesAgainstCurrentDirectory)
{
  // The client's steps for a relative "Location": parse, then resolve.
  TIdURI next("../movies/intro.swf");
  EXPECT_EQ(ResolveReference("http://h/dir/sub/page.html", next.Path + next.Document),
            "http://h/dir/movies/intro.swf");

  TIdURI bare("other.swf");
  EXPECT_EQ(ResolveReference("http://h/dir/", bare.Path + bare.Document), "http://h/dir/other.swf");
}

TEST(ResolveReference, BackSlashesAreReadAsSlashes)
{
  TIdURI next("..\\c");
  EXPECT_EQ(ResolveReference("http://h/a/b/", next.Path + next.Document), "http://h/a/c");
}

} // namespace
} // namespace quenloft
