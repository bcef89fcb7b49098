// Proxies: which proxy a request takes (the environment as curl reads it,
// one proxy for all, none), plain HTTP in absolute form and HTTPS through a
// CONNECT tunnel, through a real tinyproxy and through the scripted server
// standing in for a proxy with odd answers. Credentials go to the proxy
// alone.
#include "http/IdException.h"
#include "http/IdHTTP.h"
#include "http/IdProxy.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyProxy.h"

#include <gtest/gtest.h>

namespace quenloft {
namespace {

using testing::NginxOptions;
using testing::NginxServer;
using testing::ScopedEnv;
using testing::ScriptedServer;
using testing::TempDir;
using testing::TinyProxy;

const std::string Ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nmovie";
// "joe:s3cret" in Basic.
const std::string JoeCredentials = "Proxy-Authorization: Basic am9lOnMzY3JldA==";

bool Has(const std::string& Text, const std::string& Part)
{
  return Text.find(Part) != std::string::npos;
}

TEST(Proxy, NoProxyListsMatchNamesSuffixesAddressesAndPorts)
{
  struct TCase {
    const char* List;
    const char* Host;
    int Port;
    bool Match;
  };
  const TCase Cases[] = {
      {"example.com", "example.com", 80, true},
      {"example.com", "www.example.com", 80, true},
      {".example.com", "www.example.com", 80, true},
      {".example.com", "example.com", 80, true},
      {"example.com", "badexample.com", 80, false},
      {"example.com", "example.com.evil.net", 80, false},
      {"EXAMPLE.com.", "Www.Example.COM", 80, true},
      {"a.test, example.com ,b.test", "example.com", 80, true},
      {"*", "anything.net", 8080, true},
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "example.com", 80, false},
      {"10.0.0.1", "10.0.0.1", 80, true},
      {"0.0.1", "10.0.0.1", 80, false},
      {"::1", "::1", 80, true},
      {"[::1]:8080", "::1", 8080, true},
      {"[::1]:8080", "::1", 80, false},
      {"", "example.com", 80, false},
      {",,", "example.com", 80, false},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(NoProxyMatches(Case.List, Case.Host, Case.Port), Case.Match)
        << "'" << Case.List << "' for " << Case.Host << ":" << Case.Port;
}

TEST(Proxy, ProxyAddressesAreReadLikeCurls)
{
  struct TCase {
    const char* Text;
    const char* Host;
    int Port;
    const char* User;
    const char* Password;
  };
  const TCase Cases[] = {
      {"proxy.lan:3128", "proxy.lan", 3128, "", ""},
      {"http://proxy.lan:3128/", "proxy.lan", 3128, "", ""},
      {"HTTP://proxy.lan", "proxy.lan", 1080, "", ""},
      {"http://joe:s3cret@proxy.lan:8080", "proxy.lan", 8080, "joe", "s3cret"},
      {"http://j%40e:p%3Aw@proxy.lan:8080", "proxy.lan", 8080, "j@e", "p:w"},
      {"http://[::1]:3128", "::1", 3128, "", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    const TIdProxyRoute Route = ParseProxyURL(Case.Text);
    EXPECT_EQ(Route.Host, Case.Host);
    EXPECT_EQ(Route.Port, Case.Port);
    EXPECT_EQ(Route.Username, Case.User);
    EXPECT_EQ(Route.Password, Case.Password);
  }
  for (const char* Bad :
       {"socks5://joe:s3cret@proxy.lan:1080", "https://proxy.lan", "http://joe:s3cret@:8080",
        "http://joe:s3cret@proxy.lan:99999", "http://joe:s3cret@proxy.lan:x"}) {
    try {
      ParseProxyURL(Bad);
      ADD_FAILURE() << Bad << " was read";
    } catch (const EIdProxyError& E) {
      EXPECT_FALSE(Has(E.what(), "s3cret")) << E.what();
    }
  }
}

TEST(Proxy, TheProxyIsChosenPerSchemeAndAddress)
{
  TIdProxyConfig Env;
  Env.HTTPProxy = "http://plain:1";
  Env.HTTPSProxy = "http://secure:2";
  Env.AllProxy = "http://all:3";
  Env.NoProxy = "local.lan";
  TIdProxyConfig OnlyAll;
  OnlyAll.AllProxy = "all:3";
  TIdProxyConfig Explicit = Env;
  Explicit.Explicit = "http://given:4";
  TIdProxyConfig Off = Explicit;
  Off.Disabled = true;
  struct TCase {
    const char* Name;
    const TIdProxyConfig& Config;
    const char* Scheme;
    const char* Host;
    const char* Proxy; // "" : direct
  };
  const TCase Cases[] = {
      {"http", Env, "http", "example.com", "plain"},
      {"https", Env, "https", "example.com", "secure"},
      {"exempt", Env, "https", "www.local.lan", ""},
      {"all_proxy for http", OnlyAll, "http", "example.com", "all"},
      {"all_proxy for https", OnlyAll, "HTTPS", "example.com", "all"},
      {"one for all", Explicit, "https", "example.com", "given"},
      {"no_proxy beats the one for all", Explicit, "http", "local.lan", ""},
      {"none", Off, "http", "example.com", ""},
      {"nothing set", TIdProxyConfig{}, "http", "example.com", ""},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ChooseProxy(Case.Config, Case.Scheme, Case.Host, 80).Host, Case.Proxy) << Case.Name;
}

TEST(Proxy, TheEnvironmentIsReadAsCurlReadsIt)
{
  // HTTP_PROXY is what a CGI program gets from a request's "Proxy:" header.
  ScopedEnv UpperHTTP("HTTP_PROXY", "http://cgi:1");
  ScopedEnv LowerHTTP("http_proxy", "");
  ScopedEnv UpperHTTPS("HTTPS_PROXY", "http://secure:2");
  ScopedEnv LowerHTTPS("https_proxy", "");
  ScopedEnv All("all_proxy", "");
  ScopedEnv UpperAll("ALL_PROXY", "http://all:3");
  ScopedEnv No("no_proxy", "");
  ScopedEnv UpperNo("NO_PROXY", "local.lan");
  const TIdProxyConfig Config = TIdProxyConfig::FromEnvironment();
  EXPECT_EQ(ChooseProxy(Config, "http", "example.com", 80).Host, "all");
  EXPECT_EQ(ChooseProxy(Config, "https", "example.com", 443).Host, "secure");
  EXPECT_TRUE(ChooseProxy(Config, "https", "local.lan", 443).Direct());
}

// The scripted server as the proxy: the request line in absolute form with
// the proxy's credentials, a 407 that fails with the proxy's status, and a
// CONNECT that the proxy refuses.
TEST(Proxy, ThePlainFormAndRefusalsAtTheProxy)
{
  struct TCase {
    const char* Name;
    std::string Address;
    std::string Answer;
    std::string Error; // "" : succeeds
    std::vector<std::string> Sent;
  };
  const TCase Cases[] = {
      {"absolute form",
       "http://origin.test:8080/dir/a.swf?v=1",
       Ok,
       "",
       {"GET http://origin.test:8080/dir/a.swf?v=1 HTTP/1.1\r\n", "\r\nHost: origin.test:8080\r\n",
        JoeCredentials}},
      {"407 for plain HTTP",
       "http://origin.test/a.swf",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
       "Content-Length: 0\r\n\r\n",
       "HTTP/1.1 407 Proxy Authentication Required",
       {"GET http://origin.test/a.swf HTTP/1.1\r\n"}},
      {"407 for CONNECT",
       "https://origin.test/a.swf",
       "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 407 Proxy Authentication Required",
       {"CONNECT origin.test:443 HTTP/1.1\r\n", "\r\nHost: origin.test:443\r\n", JoeCredentials}},
      {"CONNECT refused",
       "https://origin.test:8443/a.swf",
       "HTTP/1.1 403 Forbidden\r\n\r\n",
       "HTTP/1.1 403 Forbidden",
       {"CONNECT origin.test:8443 HTTP/1.1\r\n"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ScriptedServer Proxy(ScriptedServer::Replay({Case.Answer}));
    TIdHTTP Client;
    Client.ReadTimeout = 5000;
    Client.ConnectTimeout = 5000;
    Client.Proxy.Explicit = "http://joe:s3cret@127.0.0.1:" + std::to_string(Proxy.Port());
    try {
      EXPECT_EQ(Client.Get(Case.Address), "movie");
      EXPECT_TRUE(Case.Error.empty());
    } catch (const EIdHTTPProtocolException& E) {
      EXPECT_EQ(E.what(), Case.Error);
      EXPECT_FALSE(Has(E.what(), "s3cret"));
    }
    ASSERT_EQ(Proxy.Requests().size(), 1u);
    for (const std::string& Part : Case.Sent)
      EXPECT_TRUE(Has(Proxy.Requests()[0], Part)) << Proxy.Requests()[0] << " lacks " << Part;
  }
}

// Through a real tinyproxy: plain HTTP and an HTTPS tunnel to nginx (its
// certificate checked against "localhost", the origin), with and without
// the credentials the proxy wants; the origin never sees them.
TEST(Proxy, ThroughARealForwardProxy)
{
  QUENLOFT_REQUIRE_TINYPROXY();
  QUENLOFT_REQUIRE_NGINX();
  TempDir Site;
  Site.WriteFile("a.swf", "movie");
  NginxServer Origin(NginxOptions{Site.Path(), true, {}});
  ScriptedServer Plain(ScriptedServer::Replay({Ok, Ok, Ok, Ok, Ok, Ok}));
  TinyProxy Open;
  TinyProxy Guarded("joe", "s3cret");
  struct TCase {
    const char* Name;
    const TinyProxy& Proxy;
    std::string User;
    bool Secure;
    std::string Error;
    const char* Logged;
  };
  const TCase Cases[] = {
      {"plain", Open, "", false, "", "GET http://127.0.0.1:"},
      {"tunnel", Open, "", true, "", "CONNECT localhost:"},
      {"plain with credentials", Guarded, "joe", false, "", "GET http://127.0.0.1:"},
      {"tunnel with credentials", Guarded, "joe", true, "", "CONNECT localhost:"},
      {"plain without credentials", Guarded, "", false, "407", "GET http://127.0.0.1:"},
      {"tunnel without credentials", Guarded, "", true, "407", "CONNECT localhost:"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TIdHTTP Client;
    Client.ReadTimeout = 10000;
    Client.CAFile = Origin.CAFile();
    Client.Proxy.Explicit = Case.Proxy.Url(Case.User, "s3cret");
    const std::string Address = Case.Secure ? Origin.TlsUrl("/a.swf") : Plain.Url("/a.swf");
    try {
      EXPECT_EQ(Client.Get(Address), "movie");
      EXPECT_TRUE(Case.Error.empty());
    } catch (const EIdHTTPProtocolException& E) {
      EXPECT_EQ(E.ErrorCode(), 407) << E.what();
      EXPECT_FALSE(Case.Error.empty()) << E.what();
    }
    const auto Logged = Case.Proxy.Requests();
    ASSERT_FALSE(Logged.empty());
    EXPECT_TRUE(Has(Logged.back(), Case.Logged)) << Logged.back();
  }
  EXPECT_EQ(Plain.Requests().size(), 2u);
  for (const std::string& Request : Plain.Requests())
    EXPECT_FALSE(Has(Request, "Proxy-Authorization")) << Request;
}

} // namespace
} // namespace quenloft
