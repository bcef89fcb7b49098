// The client over an in-memory transport: canned answers handed out whole,
// byte by byte and in random pieces, the exact request bytes checked.
#include "http/ClientSettings.h"
#include "http/IdException.h"
#include "http/IdHTTP.h"
#include "http/IdHTTPWire.h"
#include "tests/support/MemoryServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quenloft {
namespace {

using testing::MemoryHTTP;
using testing::MemoryServer;
using testing::Replies;

// The program's client, set up by the front ends' own call, must send
// exactly these heads.
const std::string UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows 98; Maxthon)";

std::string ProgramRequest(const std::string& Target, const std::string& Host, const std::string& Cookie = {})
{
  std::string R = "GET " + Target + " HTTP/1.1\r\n" + "Content-Type: text/html\r\n" + "Host: " + Host +
                  "\r\n" + "Accept: text/html, */*\r\n" + "User-Agent: " + UserAgent + "\r\n";
  if (!Cookie.empty())
    R += "Cookie: " + Cookie + "\r\n";
  return R + "\r\n";
}

// The work levels seen: expected count and last running count of each.
struct WorkLog {
  std::vector<std::pair<std::int64_t, std::int64_t>> Levels;
  bool CountsRise = true;

  void Attach(TIdHTTP& H)
  {
    H.OnWorkBegin = [this](TIdComponent&, TWorkMode Mode, std::int32_t Max) {
      EXPECT_EQ(Mode, TWorkMode::wmRead);
      Levels.emplace_back(Max, 0);
    };
    H.OnWork = [this](TIdComponent&, TWorkMode, std::int32_t Count) {
      if (Levels.empty() || Count < Levels.back().second)
        CountsRise = false;
      else
        Levels.back().second = Count;
    };
  }
};

using Levels = std::vector<std::pair<std::int64_t, std::int64_t>>;

// How the canned answers are cut into receives.
class WireTest : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override
  {
    if (GetParam() == 1)
      Server.SplitBytewise();
    else if (GetParam() >= 2)
      Server.SplitRandomly(static_cast<unsigned>(GetParam()));
    ApplyProgramClientSettings(Client);
  }

  MemoryServer Server;
  MemoryHTTP Client{Server};
};

INSTANTIATE_TEST_SUITE_P(Splits, WireTest, ::testing::Values(0, 1, 2, 3, 4), [](const auto& Info) {
  return Info.param == 0   ? std::string("Whole")
         : Info.param == 1 ? std::string("Bytewise")
                           : "Random" + std::to_string(Info.param);
});

TEST_P(WireTest, WritesTheProgramsRequestAndReadsASizedBody)
{
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nServer: t\r\n\r\n0123456789"},
                    Replies{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"}};
  WorkLog Log;
  Log.Attach(Client);
  EXPECT_EQ(Client.Get("http://www.example.com/dir/movie.swf?a=1#frag"), "0123456789");
  EXPECT_EQ(Server.Connections[0].Received, ProgramRequest("/dir/movie.swf?a=1", "www.example.com"));
  EXPECT_EQ(Server.Connections[0].Port, 80);
  EXPECT_EQ(Log.Levels, (Levels{{10, 10}}));
  EXPECT_TRUE(Log.CountsRise);
  EXPECT_EQ(Client.Response().ResponseCode(), 200);
  EXPECT_EQ(Client.Response().Server, "t");

  // Another port: a new connection, and the port goes into "Host".
  EXPECT_EQ(Client.Get("http://www.example.com:8080/x"), "x");
  ASSERT_EQ(Server.Connections.size(), 2u);
  EXPECT_TRUE(Server.Connections[0].Closed);
  EXPECT_EQ(Server.Connections[1].Port, 8080);
  EXPECT_EQ(Server.Connections[1].Received, ProgramRequest("/x", "www.example.com:8080"));
}

TEST_P(WireTest, KeepsTheConnectionAndSendsTheCookieItWasGiven)
{
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nSet-Cookie: sid=42; path=/\r\nContent-Length: 2\r\n\r\nab",
                            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\ncd"}};
  EXPECT_EQ(Client.Get("http://h.example/a.html"), "ab");
  EXPECT_EQ(Client.Get("http://h.example/b/c.swf"), "cd");
  ASSERT_EQ(Server.Connections.size(), 1u);
  EXPECT_EQ(Server.Connections[0].Received,
            ProgramRequest("/a.html", "h.example") + ProgramRequest("/b/c.swf", "h.example", "sid=42"));
  EXPECT_FALSE(Server.Connections[0].Closed);
}

TEST_P(WireTest, ABareCRInACookieNeverBreaksTheNextRequestsLines)
{
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nSet-Cookie: sid=4\rX-Injected: 2; path=/\r\nContent-Length: 2\r\n\r\nab",
                            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\ncd"}};
  EXPECT_EQ(Client.Get("http://h.example/a.html"), "ab");
  EXPECT_EQ(Client.Get("http://h.example/b.swf"), "cd");
  ASSERT_EQ(Server.Connections.size(), 1u);
  // The cookie is void, so the next request carries none.
  EXPECT_EQ(Server.Connections[0].Received,
            ProgramRequest("/a.html", "h.example") + ProgramRequest("/b.swf", "h.example"));
}

TEST_P(WireTest, ReadsChunkedBodiesWithExtensionsAndTrailers)
{
  Server.Answers = {
      Replies{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
              "5\r\nhello\r\n7;name=value\r\n, world\r\n3 ;x=\"y\"\r\n!!!\r\nA\r\n0123456789\r\n"
              "0\r\nX-Trailer: t\r\n\r\n",
              "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
  WorkLog Log;
  Log.Attach(Client);
  int ChunkStarts = 0;
  Client.OnStatus = [&](TIdComponent&, TIdStatus S, const std::string& Text) {
    ChunkStarts += S == TIdStatus::hsStatusText && Text == "Chunk Started";
  };
  EXPECT_EQ(Client.Get("http://h/"), "hello, world!!!0123456789");
  EXPECT_EQ(Log.Levels, (Levels{{5, 5}, {7, 7}, {3, 3}, {10, 10}}));
  EXPECT_EQ(ChunkStarts, 1);
  // The trailer was read past: the next answer on the connection is intact.
  EXPECT_EQ(Client.Get("http://h/2"), "ok");
  EXPECT_EQ(Server.Connections.size(), 1u);
}

TEST_P(WireTest, ChunkingWinsOverALengthSentAlongWithIt)
{
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "4\r\nabcd\r\n0\r\n\r\n"}};
  EXPECT_EQ(Client.Get("http://h/"), "abcd");
}

TEST_P(WireTest, ReadsUntilCloseWithoutALength)
{
  const std::string Body(70000, 'u');
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + Body}};
  WorkLog Log;
  Log.Attach(Client);
  EXPECT_EQ(Client.Get("http://h/"), Body);
  ASSERT_EQ(Log.Levels.size(), 1u);
  EXPECT_EQ(Log.Levels[0].first, 0);
  EXPECT_TRUE(Server.Connections[0].Closed);
}

TEST_P(WireTest, ZeroLengthAnd204ReadNothing)
{
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 204 No Content\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
  WorkLog Log;
  Log.Attach(Client);
  EXPECT_EQ(Client.Get("http://h/a"), "");
  EXPECT_EQ(Client.Get("http://h/b"), "");
  EXPECT_TRUE(Log.Levels.empty());
  EXPECT_EQ(Client.Get("http://h/c"), "ok");
  EXPECT_EQ(Server.Connections.size(), 1u);
}

TEST_P(WireTest, SkipsInterimContinueHeads)
{
  Server.Answers = {Replies{"HTTP/1.1 100 Continue\r\nX-First: 1\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
                            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Last: 2\r\n\r\nok"}};
  EXPECT_EQ(Client.Get("http://h/"), "ok");
  EXPECT_EQ(Client.Response().RawHeaders.Values("X-First"), "");
  EXPECT_EQ(Client.Response().RawHeaders.Values("X-Last"), "2");
}

TEST_P(WireTest, FollowsARelativeRedirectAndDropsItsBody)
{
  Server.Answers = {Replies{"HTTP/1.1 302 Found\r\nLocation: other.swf\r\nContent-Length: 4\r\n\r\nmove",
                            "HTTP/1.1 200 OK\r\nLocation: ../up/final.swf\r\nContent-Length: 4\r\n\r\nskip",
                            "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes"}};
  WorkLog Log;
  Log.Attach(Client);
  TMemoryStream Stream;
  Client.Get("http://h:81/dir/sub/first.swf", Stream);
  EXPECT_EQ(Stream.Bytes(), "yes");
  EXPECT_EQ(Server.Connections[0].Received, ProgramRequest("/dir/sub/first.swf", "h:81") +
                                                ProgramRequest("/dir/sub/other.swf", "h:81") +
                                                ProgramRequest("/dir/up/final.swf", "h:81"));
  // Every body is read through the same events, the dropped ones first.
  EXPECT_EQ(Log.Levels, (Levels{{4, 4}, {4, 4}, {3, 3}}));
  EXPECT_EQ(Client.RedirectCount(), 3);
}

TEST_P(WireTest, AnHTTP10AnswerClosesTheConnection)
{
  Server.Answers = {Replies{"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\na"},
                    Replies{"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nb",
                            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nc"},
                    Replies{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nd"}};
  EXPECT_EQ(Client.Get("http://h/"), "a");
  EXPECT_EQ(Client.Get("http://h/"), "b");
  EXPECT_EQ(Client.Get("http://h/"), "c");
  EXPECT_EQ(Client.Get("http://h/"), "d");
  ASSERT_EQ(Server.Connections.size(), 3u);
  EXPECT_TRUE(Server.Connections[0].Closed);
  EXPECT_TRUE(Server.Connections[1].Closed);
}

TEST_P(WireTest, BadChunkSizeLinesFailAndCloseTheConnection)
{
  for (const std::string Line : {"zz", "", "12345678901234567", "5x", "-5"}) {
    Server.Answers.push_back(
        Replies{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Line + "\r\nabcde\r\n0\r\n\r\n"});
    try {
      Client.Get("http://h/");
      ADD_FAILURE() << "accepted \"" << Line << "\"";
    } catch (const EIdException& E) {
      EXPECT_STREQ(E.what(), "Invalid chunk size line");
    }
    EXPECT_TRUE(Server.Connections.back().Closed) << Line;
  }
}

TEST_P(WireTest, GetAsTextKeepsEveryByte)
{
  const std::string Body("a\0b\r\n\xff\x80z", 8);
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n" + Body}};
  EXPECT_EQ(Client.Get("http://h/"), Body);
}

TEST_P(WireTest, ASizedBodyCutShortKeepsWhatArrivedAndFails)
{
  std::string Body;
  for (int I = 0; I < 70000; ++I)
    Body += static_cast<char>('a' + I % 26);
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + Body}};
  WorkLog Log;
  Log.Attach(Client);
  TMemoryStream Stream;
  Stream.WriteBuffer("prefix");
  try {
    Client.Get("http://h/", Stream);
    FAIL() << "a short body was taken as complete";
  } catch (const EIdConnClosedGracefully& E) {
    EXPECT_STREQ(E.what(), "Connection Closed Gracefully.");
  }
  EXPECT_EQ(Stream.Bytes(), "prefix" + Body);
  EXPECT_EQ(Stream.Position(), 6 + 70000);
  ASSERT_EQ(Log.Levels.size(), 1u);
  EXPECT_EQ(Log.Levels[0], std::make_pair(std::int64_t(100000), std::int64_t(70000)));
}

TEST_P(WireTest, AChunkedBodyCutShortKeepsWhatArrivedAndFails)
{
  Server.Answers = {
      Replies{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n10\r\n0123456"}};
  TMemoryStream Stream;
  EXPECT_THROW(Client.Get("http://h/", Stream), EIdConnClosedGracefully);
  EXPECT_EQ(Stream.Bytes(), "abc0123456");
}

TEST_P(WireTest, AWorkHandlerCancelClosesTheConnection)
{
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + std::string(50000, 'c'),
                            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nstale"},
                    Replies{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
  Client.OnWork = [](TIdComponent&, TWorkMode, std::int32_t Count) {
    if (Count > 1000)
      throw Exception("User Cancel");
  };
  TMemoryStream Stream;
  try {
    Client.Get("http://h/", Stream);
    FAIL() << "the cancel was lost";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "User Cancel");
  }
  EXPECT_TRUE(Server.Connections[0].Closed);
  EXPECT_LT(Stream.Size(), 50000);
  Client.OnWork = nullptr;
  // The next request does not read the rest of the cancelled body.
  EXPECT_EQ(Client.Get("http://h/"), "ok");
  EXPECT_EQ(Server.Connections.size(), 2u);
}

TEST_P(WireTest, BytesNobodyAskedForRetireTheConnection)
{
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n",
                            "Content-Length: 3\r\n\r\nold"},
                    Replies{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew"}};
  EXPECT_EQ(Client.Get("http://h/"), "ok");
  EXPECT_EQ(Client.Get("http://h/"), "new");
  ASSERT_EQ(Server.Connections.size(), 2u);
  EXPECT_TRUE(Server.Connections[0].Closed);
}

TEST_P(WireTest, AClass2AnswerCutInTheHeadIsAnUndefinedSituation)
{
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"}};
  try {
    Client.Get("http://h/");
    FAIL();
  } catch (const EIdException& E) {
    EXPECT_STREQ(E.what(), "Undefined situation");
  }
  EXPECT_TRUE(Server.Connections[0].Closed);
}

TEST_P(WireTest, HttpsUsesTheSecureTransportAndSecureCookiesStayOnIt)
{
  Server.Answers = {
      Replies{"HTTP/1.1 302 Found\r\nSet-Cookie: s=1; path=/; secure\r\nSet-Cookie: p=2; path=/\r\n"
              "Location: http://site.example/b\r\nContent-Length: 0\r\n\r\n"},
      Replies{"HTTP/1.1 302 Found\r\nLocation: https://site.example/c/d\r\nContent-Length: 0\r\n\r\n"},
      Replies{"HTTP/1.1 302 Found\r\nLocation: e\r\nContent-Length: 0\r\n\r\n",
              "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
  EXPECT_EQ(Client.Get("https://site.example/a"), "ok");
  ASSERT_EQ(Server.Connections.size(), 3u);
  EXPECT_TRUE(Server.Connections[0].Secure);
  EXPECT_EQ(Server.Connections[0].Port, 443);
  EXPECT_EQ(Server.Connections[0].Received, ProgramRequest("/a", "site.example"));
  EXPECT_FALSE(Server.Connections[1].Secure);
  EXPECT_EQ(Server.Connections[1].Port, 80);
  EXPECT_EQ(Server.Connections[1].Received, ProgramRequest("/b", "site.example", "p=2"));
  EXPECT_TRUE(Server.Connections[2].Secure);
  EXPECT_EQ(Server.Connections[2].Port, 443);
  // The relative "Location" stays on https, and the secure cookie goes along.
  const std::string& Last = Server.Connections[2].Received;
  EXPECT_NE(Last.find("GET /c/e HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(Last.find("Host: site.example\r\n"), std::string::npos);
  EXPECT_NE(Last.rfind("s=1"), std::string::npos);
  EXPECT_EQ(Client.URL().Protocol, "https");
}

// Below: cases where the way the answer is cut does not matter.

class WireCases : public ::testing::Test {
protected:
  void SetUp() override { ApplyProgramClientSettings(Client); }
  MemoryServer Server;
  MemoryHTTP Client{Server};
};

TEST_F(WireCases, TLSFailureMakesNoRequest)
{
  Server.TLSFailure = "certificate verify failed";
  Server.Answers = {Replies{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}};
  try {
    Client.Get("https://site.example/");
    FAIL();
  } catch (const EIdTLSError& E) {
    EXPECT_STREQ(E.what(), "certificate verify failed");
  }
  EXPECT_TRUE(Server.Connections.empty());
}

TEST_F(WireCases, HTTP10RequestsAskForKeepAlive)
{
  Client.ProtocolVersion = TIdHTTPProtocolVersion::pv1_0;
  Server.Answers = {Replies{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}};
  Client.Get("http://h/x");
  EXPECT_EQ(Server.Connections[0].Received.substr(0, 45),
            "GET /x HTTP/1.0\r\nConnection: keep-alive\r\nCont");
}

TEST_F(WireCases, HeadLimitsFailAndCloseTheConnection)
{
  std::string Lines255;
  for (int I = 0; I < 255; ++I)
    Lines255 += "X-" + std::to_string(I) + ": v\r\n";
  std::string Big;
  for (int I = 0; I < 70; ++I)
    Big += "X-" + std::to_string(I) + ": " + std::string(16000, 'b') + "\r\n";
  Server.Answers = {// 256 header lines are fine; 257 are not.
                    Replies{"HTTP/1.1 200 OK\r\n" + Lines255 + "Content-Length: 1\r\n\r\na",
                            "HTTP/1.1 200 OK\r\n" + Lines255 + "X-a: 1\r\nContent-Length: 1\r\n\r\nb"},
                    Replies{"HTTP/1.1 200 OK\r\n" + Big + "\r\n"}};
  EXPECT_EQ(Client.Get("http://h/"), "a");
  try {
    Client.Get("http://h/");
    FAIL();
  } catch (const EIdHTTPHeaderTooLarge& E) {
    EXPECT_STREQ(E.what(), "Response header too large: more than 256 lines");
  }
  EXPECT_TRUE(Server.Connections[0].Closed);
  try {
    Client.Get("http://h/");
    FAIL();
  } catch (const EIdHTTPHeaderTooLarge& E) {
    EXPECT_STREQ(E.what(), "Response header too large: more than 1048576 bytes");
  }
  EXPECT_TRUE(Server.Connections[1].Closed);
}

TEST_F(WireCases, ContentRangeWithoutIntegersIsAConversionError)
{
  Server.Answers = {
      Replies{"HTTP/1.1 206 Partial\r\nContent-Range: bytes x-5/10\r\nContent-Length: 1\r\n\r\na"}};
  try {
    Client.Get("http://h/");
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "'x' is not a valid integer value");
  }
}

TEST_F(WireCases, PortAndProtocolRules)
{
  const Replies Empty{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
  Server.Answers = {Empty, Empty, Empty, Empty};
  Client.Get("http://one.example:8080/a");
  // Another host named without a port is on its scheme's default port.
  Client.Get("http://two.example/b");
  EXPECT_EQ(Server.Connections[1].Port, 80);
  EXPECT_NE(Server.Connections[1].Received.find("Host: two.example\r\n"), std::string::npos);
  Client.Get("http://one.example:80/c");
  Client.Get("http://two.example/d");
  EXPECT_EQ(Server.Connections[3].Port, 80);
  EXPECT_NE(Server.Connections[3].Received.find("Host: two.example\r\n"), std::string::npos);

  try {
    Client.Get("ftp://files.example/x");
    FAIL();
  } catch (const EIdUnknownProtocol& E) {
    EXPECT_STREQ(E.what(), "unsupported address scheme 'ftp'");
  }
  try {
    Client.Get("http://h:8o/x");
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "'8o' is not a valid integer value");
  }
  EXPECT_EQ(Server.Connections.size(), 4u);
}

TEST_F(WireCases, TooManyRedirectsFailNamingTheLimit)
{
  Replies Chain;
  for (int I = 1; I <= 15; ++I)
    Chain.push_back("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(I) +
                    "\r\nContent-Length: 0\r\n\r\n");
  Server.Answers = {Chain};
  try {
    Client.Get("http://h/r0");
    FAIL();
  } catch (const EIdException& E) {
    EXPECT_STREQ(E.what(), "Too many redirects: the limit of 15 was reached");
  }
  const std::string& Sent = Server.Connections[0].Received;
  EXPECT_NE(Sent.find("GET /r14 HTTP/1.1"), std::string::npos);
  EXPECT_EQ(Sent.find("GET /r15 HTTP/1.1"), std::string::npos);
  EXPECT_EQ(Client.Response().Location, "/r15");

  // Without following, a redirect is a normal end that leaves the location.
  Client.HandleRedirects = false;
  Server.Answers.push_back(Replies{"HTTP/1.1 301 Moved\r\nLocation: /else\r\nContent-Length: 3\r\n\r\nabc"});
  EXPECT_EQ(Client.Get("http://h/"), "");
  EXPECT_EQ(Client.Response().Location, "/else");
}

TEST_F(WireCases, OnRedirectMayChangeTheTargetOrRefuse)
{
  Server.Answers = {Replies{"HTTP/1.1 302 Found\r\nLocation: /a\r\nContent-Length: 0\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb",
                            "HTTP/1.1 302 Found\r\nLocation: /a\r\nContent-Length: 4\r\n\r\nbody"}};
  Client.OnRedirect = [](TIdCustomHTTP&, std::string& Dest, TIdHTTPMethod&) {
    Dest = "/b";
    return true;
  };
  EXPECT_EQ(Client.Get("http://h/"), "b");
  EXPECT_NE(Server.Connections[0].Received.find("GET /b HTTP/1.1"), std::string::npos);
  Client.OnRedirect = [](TIdCustomHTTP&, std::string&, TIdHTTPMethod&) { return false; };
  try {
    Client.Get("http://h/");
    FAIL();
  } catch (const EIdHTTPProtocolException& E) {
    EXPECT_STREQ(E.what(), "HTTP/1.1 302 Found");
    EXPECT_EQ(E.ErrorMessage(), "body");
  }
}

TEST(WireFormat, RequestHeadersGoOutInTheirFixedOrder)
{
  TIdHTTPRequest R;
  R.URL = "/p";
  R.Connection = "keep-alive";
  R.ContentVersion = "1";
  R.ContentEncoding = "gzip";
  R.ContentLanguage = "en";
  R.ContentType = "text/plain";
  R.ContentLength = 0;
  R.CacheControl = "no-cache";
  R.Date = TIdClockTime(std::chrono::seconds(784111777));
  R.Pragma = "no-cache";
  R.CustomHeaders.Add("X-Custom: c");
  R.ProxyConnection = "close";
  R.Host = "h";
  R.AcceptCharSet = "utf-8";
  R.AcceptEncoding = "identity";
  R.AcceptLanguage = "de";
  R.From = "me@h";
  R.Referer = "http://r/";
  R.UserAgent = "UA";
  R.LastModified = TIdClockTime(std::chrono::seconds(784111777));
  R.ContentRangeStart = 100;
  R.BasicAuthentication = true;
  R.Username = "Aladdin";
  R.Password = "open sesame";
  R.SetHeaders();
  EXPECT_EQ(
      BuildRequestHead(R, TIdHTTPProtocolVersion::pv1_1),
      "GET /p HTTP/1.1\r\nConnection: keep-alive\r\nContent-Version: 1\r\nContent-Encoding: gzip\r\n"
      "Content-Language: en\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nCache-control: no-cache\r\n"
      "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nPragma: no-cache\r\nX-Custom: c\r\n"
      "Proxy-Connection: close\r\nHost: h\r\nAccept: text/html, */*\r\nAccept-Charset: utf-8\r\n"
      "Accept-Encoding: identity\r\nAccept-Language: de\r\nFrom: me@h\r\nReferer: http://r/\r\n"
      "User-Agent: UA\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\nRange: bytes=100-\r\n"
      "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
  R.ContentRangeEnd = 199;
  R.SetHeaders();
  EXPECT_EQ(R.RawHeaders.Values("Range"), "bytes=100-199");
}

TEST(WireFormat, StatusLineAndResponseFields)
{
  TIdHTTPResponse R;
  R.SetResponseText("HTTP/1.0 404 Not Found");
  EXPECT_EQ(R.ResponseCode(), 404);
  EXPECT_EQ(R.ResponseVersion(), TIdHTTPProtocolVersion::pv1_0);
  R.SetResponseText("http/1.1   301 Moved");
  EXPECT_EQ(R.ResponseCode(), 301);
  EXPECT_EQ(R.ResponseVersion(), TIdHTTPProtocolVersion::pv1_1);
  R.SetResponseText("ICY 200");
  EXPECT_EQ(R.ResponseVersion(), TIdHTTPProtocolVersion::pv1_1) << "unknown versions leave it";
  R.SetResponseText("HTTP/1.1 OK");
  EXPECT_EQ(R.ResponseCode(), -1);
  R.SetResponseText("");
  EXPECT_EQ(R.ResponseCode(), -1);

  R.RawHeaders.Add("Content-Length:  12 ");
  R.RawHeaders.Add("Date: Sun, 06 Nov 1994 08:49:37 GMT");
  R.RawHeaders.Add("Last-Modified: yesterday");
  R.RawHeaders.Add("Expires: 3600");
  R.RawHeaders.Add("Content-Range: bytes 5-16/100");
  R.RawHeaders.Add("Proxy-Authenticate: Basic realm=\"p\"");
  R.ProcessHeaders();
  EXPECT_EQ(R.ContentLength, 12);
  EXPECT_TRUE(R.HasContentLength());
  ASSERT_TRUE(R.Date);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(R.Date->time_since_epoch()).count(), 784111777);
  EXPECT_FALSE(R.LastModified);
  ASSERT_TRUE(R.Expires);
  const auto Ahead =
      std::chrono::duration_cast<std::chrono::seconds>(*R.Expires - std::chrono::system_clock::now());
  EXPECT_NEAR(static_cast<double>(Ahead.count()), 3600.0, 5.0);
  EXPECT_EQ(R.ContentRangeStart, 5);
  EXPECT_EQ(R.ContentRangeEnd, 16);
  EXPECT_EQ(R.ProxyAuthenticate, std::vector<std::string>{"Basic realm=\"p\""});

  for (const char* Bad : {"12abc", "-3", "", " ", "0x10", "99999999999999999999"}) {
    R.RawHeaders.Clear();
    R.RawHeaders.Add(std::string("Content-Length: ") + Bad);
    R.ProcessHeaders();
    EXPECT_EQ(R.ContentLength, -1) << Bad;
  }
  R.RawHeaders.Clear();
  R.RawHeaders.Add("Expires: -1");
  R.ProcessHeaders();
  EXPECT_FALSE(R.Expires);
}

TEST(WireFormat, KeepAliveDependsOnVersionAndConnectionHeaders)
{
  TIdHTTPResponse R;
  R.SetResponseText("HTTP/1.1 200 OK");
  EXPECT_TRUE(R.KeepAlive(true));
  EXPECT_FALSE(R.KeepAlive(false));
  R.Connection = " Close ";
  EXPECT_FALSE(R.KeepAlive(true));
  R.Connection.clear();
  R.ProxyConnection = "close";
  EXPECT_FALSE(R.KeepAlive(true));
  R.ProxyConnection.clear();
  R.SetResponseText("HTTP/1.0 200 OK");
  EXPECT_FALSE(R.KeepAlive(true));
  R.Connection = "Keep-Alive";
  EXPECT_TRUE(R.KeepAlive(true));
}

TEST(WireFormat, ChunkSizeLines)
{
  EXPECT_EQ(ParseChunkSize("5"), 5);
  EXPECT_EQ(ParseChunkSize("1aF"), 0x1af);
  EXPECT_EQ(ParseChunkSize("5;name=value"), 5);
  EXPECT_EQ(ParseChunkSize("5 ;name=value"), 5);
  EXPECT_EQ(ParseChunkSize("5\t; x"), 5);
  EXPECT_EQ(ParseChunkSize("  10"), 16);
  EXPECT_EQ(ParseChunkSize("0"), 0);
  EXPECT_EQ(ParseChunkSize("7fffffffffffffff"), INT64_MAX);
  EXPECT_FALSE(ParseChunkSize("8000000000000000")) << "past the largest size";
  EXPECT_FALSE(ParseChunkSize("00000000000000005")) << "more than 16 digits";
  EXPECT_FALSE(ParseChunkSize(""));
  EXPECT_FALSE(ParseChunkSize(";ext"));
  EXPECT_FALSE(ParseChunkSize("g"));
  EXPECT_FALSE(ParseChunkSize("5g"));
}

} // namespace
} // namespace quenloft
