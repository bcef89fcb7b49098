// quenloft-cli end to end: the built program against nginx (and a scripted
// server for the odd answers) on 127.0.0.1, writing into temporary folders.
#include "tests/cli/ChildProcess.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

namespace quenloft {
namespace {

using namespace std::chrono_literals;
using testing::Lines;
using testing::NginxOptions;
using testing::NginxServer;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::ScriptedConnection;
using testing::ScriptedServer;
using testing::TChildProcess;
using testing::TempDir;

const std::string Cli = QUENLOFT_CLI_PATH;

std::string Movie(std::size_t Size, char Seed)
{
  std::string s(Size, '\0');
  for (std::size_t i = 0; i < Size; ++i)
    s[i] = static_cast<char>(Seed + static_cast<char>(i * 131 % 97));
  return s;
}

std::set<std::string> Listing(const std::filesystem::path& Folder)
{
  std::set<std::string> names;
  if (std::filesystem::exists(Folder))
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
      names.insert(entry.path().filename().string());
  return names;
}

bool SameFile(const std::filesystem::path& A, const std::filesystem::path& B)
{
  return std::filesystem::exists(A) && ReadFileBytes(A) == ReadFileBytes(B);
}

class CliNginx : public ::testing::Test {
protected:
  void SetUp() override
  {
    QUENLOFT_REQUIRE_NGINX();
    for (auto [name, size, seed] :
         {std::tuple{"a", 30000, 'a'}, {"b", 50000, 'b'}, {"c", 70000, 'c'}, {"d", 1000, 'd'}})
      FSite.WriteFile(std::string("m/") + name + ".swf", Movie(static_cast<std::size_t>(size), seed));
    FSite.WriteFile("slow/big.swf", Movie(16 * 1024 * 1024, 'z'));
    FSite.WriteFile("empty.html", "<html>no movies here</html>");
    NginxOptions options;
    options.Root = FSite.Path();
    options.Tls = true;
    options.ServerConfig = "location = /m/old.swf { return 302 /m/c.swf; }\n"
                           "location /slow/ { limit_rate 256k; }\n";
    FServer = std::make_unique<NginxServer>(options);
    // Relative, root-relative, absolute, duplicate and query-carrying links.
    FSite.WriteFile("page/index.html", "<embed src=\"../m/a.swf\"><embed src=\"/m/b.swf\">"
                                       "<embed src=\"" +
                                           FServer->Url("/m/c.swf") +
                                           "\">"
                                           "<embed src=\"../m/a.swf\"><param value=\"/m/d.swf?autoplay=1\">");
    FSite.WriteFile("mixed.html", "<embed src=\"m/old.swf\"><embed src=\"m/missing.swf\">"
                                  "<embed src=\"m/d.swf\">");
    FSite.WriteFile("stop.html", "<embed src=\"slow/big.swf\"><embed src=\"m/a.swf\">");
  }

  std::filesystem::path Served(const std::string& Name) const { return FSite.Path() / Name; }

  TempDir FSite;
  TempDir FOut;
  std::unique_ptr<NginxServer> FServer;
};

TEST_F(CliNginx, ScanPrintsExactlyTheAbsoluteAddresses)
{
  const auto result = RunProgram(Cli, {"scan", FServer->Url("/page/index.html")});
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(Lines(result.Out),
            (std::vector<std::string>{FServer->Url("/m/a.swf"), FServer->Url("/m/b.swf"),
                                      FServer->Url("/m/c.swf"), FServer->Url("/m/d.swf")}));

  const auto json = RunProgram(Cli, {"scan", "--json", FServer->Url("/page/index.html")});
  EXPECT_EQ(json.Status, 0);
  const auto lines = Lines(json.Out);
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(line.at("row"), i + 1);
    for (const char* key : {"url", "file", "size", "state", "error"})
      EXPECT_TRUE(line.contains(key)) << key;
  }
  EXPECT_EQ(nlohmann::json::parse(lines[1]).at("url"), FServer->Url("/m/b.swf"));
}

TEST_F(CliNginx, DownloadsEveryMovieAndASecondRunAddsNumberedCopies)
{
  const std::string folder = (FOut.Path() / "new/sub").string();
  const auto first = RunProgram(Cli, {"-o", folder, FServer->Url("/page/index.html")});
  EXPECT_EQ(first.Status, 0) << first.Err;
  for (const char* name : {"a", "b", "c", "d"})
    EXPECT_TRUE(SameFile(folder + "/" + name + ".swf", Served(std::string("m/") + name + ".swf"))) << name;
  // Not a terminal: one line per finished movie, then the summary.
  const auto lines = Lines(first.Out);
  ASSERT_EQ(lines.size(), 5u) << first.Out;
  EXPECT_NE(lines[0].find("done"), std::string::npos);
  EXPECT_NE(lines[4].find("4 saved, 0 failed"), std::string::npos) << lines[4];
  EXPECT_EQ(first.Out.find('\r'), std::string::npos);

  const auto second = RunProgram(Cli, {"--output", folder, FServer->Url("/page/index.html")});
  EXPECT_EQ(second.Status, 0) << second.Err;
  EXPECT_EQ(Listing(folder), (std::set<std::string>{"a.swf", "b.swf", "c.swf", "d.swf", "a(2).swf",
                                                    "b(2).swf", "c(2).swf", "d(2).swf"}));
  EXPECT_TRUE(SameFile(folder + "/c(2).swf", Served("m/c.swf")));
}

TEST_F(CliNginx, AFailedMovieLeavesNoFileAndExitsOne)
{
  const auto result = RunProgram(Cli, {"--json", "-o", FOut.Path().string(), FServer->Url("/mixed.html")});
  EXPECT_EQ(result.Status, 1) << result.Err;
  // The redirect's target is saved under the linked name.
  EXPECT_TRUE(SameFile(FOut.Path() / "old.swf", Served("m/c.swf")));
  EXPECT_TRUE(SameFile(FOut.Path() / "d.swf", Served("m/d.swf")));
  EXPECT_EQ(Listing(FOut.Path()), (std::set<std::string>{"old.swf", "d.swf"}));
  const auto lines = Lines(result.Out);
  ASSERT_EQ(lines.size(), 3u) << result.Out;
  std::vector<std::string> states;
  for (const auto& text : lines) {
    const auto line = nlohmann::json::parse(text);
    states.push_back(line.at("state"));
    if (line.at("state") == "failed") {
      const std::string error = line.at("error");
      EXPECT_NE(error.find("404"), std::string::npos) << error;
      EXPECT_EQ(line.at("size"), 0);
    } else {
      EXPECT_TRUE(line.at("error").is_null());
    }
  }
  EXPECT_EQ(states, (std::vector<std::string>{"done", "failed", "done"}));
  EXPECT_EQ(nlohmann::json::parse(lines[2]).at("size"), 1000);
  EXPECT_NE(result.Err.find("2 saved, 1 failed"), std::string::npos) << result.Err;
}

TEST_F(CliNginx, ATypedMovieAddressIsDownloadedWithoutFetchingAPage)
{
  const auto result = RunProgram(Cli, {"-o", FOut.Path().string(), FServer->Url("/m/b.swf")});
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_TRUE(SameFile(FOut.Path() / "b.swf", Served("m/b.swf")));
  const auto log = FServer->WaitForAccessLog(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("GET /m/b.swf "), std::string::npos) << log[0];
}

TEST_F(CliNginx, NothingToDownloadExitsThree)
{
  const auto empty = RunProgram(Cli, {"-o", FOut.Path().string(), FServer->Url("/empty.html")});
  EXPECT_EQ(empty.Status, 3);
  EXPECT_NE(empty.Err.find("no movies found"), std::string::npos) << empty.Err;

  const auto missing = RunProgram(Cli, {"-o", FOut.Path().string(), FServer->Url("/nothing.html")});
  EXPECT_EQ(missing.Status, 3);
  EXPECT_NE(missing.Err.find("could not fetch the page: "), std::string::npos) << missing.Err;
  EXPECT_NE(missing.Err.find("404"), std::string::npos) << missing.Err;
  EXPECT_EQ(missing.Err.find("no movies found"), std::string::npos);

  const auto scan = RunProgram(Cli, {"scan", FServer->Url("/nothing.html")});
  EXPECT_EQ(scan.Status, 3);
  EXPECT_TRUE(scan.Out.empty());
  EXPECT_TRUE(Listing(FOut.Path()).empty());
}

TEST_F(CliNginx, HttpsWithTheTestCA)
{
  FSite.WriteFile("secure.html", "<embed src=\"m/a.swf\">");
  const auto result = RunProgram(
      Cli, {"--ca-file", FServer->CAFile(), "-o", FOut.Path().string(), FServer->TlsUrl("/secure.html")});
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_TRUE(SameFile(FOut.Path() / "a.swf", Served("m/a.swf")));

  // Without trusting the test CA the page cannot be fetched.
  const auto untrusted = RunProgram(Cli, {"scan", FServer->TlsUrl("/secure.html")});
  EXPECT_EQ(untrusted.Status, 3);
  EXPECT_NE(untrusted.Err.find("could not fetch the page: "), std::string::npos);
}

TEST_F(CliNginx, CtrlCStopsTheCurrentMovieKeepsItsPartAndStartsNothingMore)
{
  TChildProcess child(Cli, {"-o", FOut.Path().string(), FServer->Url("/stop.html")});
  const auto partial = FOut.Path() / "big.swf";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::error_code ec;
  while (std::chrono::steady_clock::now() < deadline &&
         (!std::filesystem::exists(partial) || std::filesystem::file_size(partial, ec) < 64 * 1024))
    std::this_thread::sleep_for(20ms);
  ASSERT_GE(std::filesystem::file_size(partial, ec), 64u * 1024) << child.Err();
  child.Signal(SIGINT);
  const int status = child.Wait(20s);
  EXPECT_EQ(status, 130) << child.Err();
  const auto size = std::filesystem::file_size(partial, ec);
  EXPECT_GT(size, 0u);
  EXPECT_LT(size, 16u * 1024 * 1024);
  // The next movie never started.
  EXPECT_EQ(Listing(FOut.Path()), std::set<std::string>{"big.swf"});
  EXPECT_NE(child.Err().find("stopped by Ctrl-C: the partial file stays"), std::string::npos) << child.Err();
  EXPECT_NE(child.Out().find("partial file kept"), std::string::npos) << child.Out();
}

TEST(Cli, UsageVersionAndHelp)
{
  const auto version = RunProgram(Cli, {"--version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, std::string("quenloft-cli ") + QUENLOFT_PROJECT_VERSION + "\n");
  const auto help = RunProgram(Cli, {"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("scan"), std::string::npos);
  EXPECT_EQ(RunProgram(Cli, {}).Status, 2);
  EXPECT_EQ(RunProgram(Cli, {"--no-such-option", "http://127.0.0.1:1/"}).Status, 2);
  EXPECT_EQ(RunProgram(Cli, {"scan"}).Status, 2);
}

TEST(Cli, AChunkedMovieWithoutLengthIsSavedWhole)
{
  const std::string body = Movie(100000, 'k');
  ScriptedServer server([&](ScriptedConnection& c) {
    if (c.ReadRequest().empty())
      return;
    c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    for (std::size_t at = 0; at < body.size(); at += 30000) {
      const std::string piece = body.substr(at, 30000);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      c.Send(size + piece + "\r\n");
    }
    c.Send("0\r\n\r\n");
    c.Close();
  });
  TempDir out;
  const auto result = RunProgram(Cli, {"-o", out.Path().string(), server.Url("/chunked.swf")});
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_TRUE(ReadFileBytes(out.Path() / "chunked.swf") == body);
}

// A stalled transfer ends at the first Ctrl-C or SIGTERM, at once: the
// partial file stays and the summary is printed.
TEST(Cli, ASignalEndsAStalledTransferAtOnce)
{
  for (const auto& [Sig, Status, Said] :
       {std::tuple{SIGINT, 130, "stopped by Ctrl-C"}, std::tuple{SIGTERM, 143, "stopped by SIGTERM"}}) {
    SCOPED_TRACE(Said);
    std::atomic<bool> stalled{false};
    ScriptedServer server([&](ScriptedConnection& c) {
      if (c.ReadRequest().empty())
        return;
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 's'));
      stalled = true;
      for (int i = 0; i < 300 && !c.Stopping(); ++i)
        c.Sleep(100ms);
      c.Close();
    });
    TempDir out;
    TChildProcess child(Cli, {"-o", out.Path().string(), server.Url("/stall.swf")});
    for (int i = 0; i < 1000 && !stalled; ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(stalled);
    std::error_code ec;
    const auto partial = out.Path() / "stall.swf";
    for (int i = 0; i < 1000 && std::filesystem::file_size(partial, ec) < 5000; ++i)
      std::this_thread::sleep_for(10ms);
    child.Signal(Sig);
    EXPECT_EQ(child.Wait(5s), Status) << "the stalled worker held the program";
    EXPECT_EQ(std::filesystem::file_size(partial, ec), 5000u);
    EXPECT_NE(child.Err().find(Said), std::string::npos) << child.Err();
  }
}

// --timeout sets the idle limit: a stalled movie fails with the reason and
// the next one is still fetched.
TEST(Cli, TheTimeoutOptionFailsAStalledMovieAndGoesOn)
{
  ScriptedServer server([&](ScriptedConnection& c) {
    for (std::string request = c.ReadRequest(); !request.empty(); request = c.ReadRequest()) {
      if (request.rfind("GET /page", 0) == 0) {
        const std::string page = "<embed src=\"stall.swf\"><embed src=\"ok.swf\">";
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);
      } else if (request.rfind("GET /stall.swf", 0) == 0) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
        c.WaitForPeerClose(30s);
        return;
      } else {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      }
    }
  });
  TempDir out;
  const auto start = std::chrono::steady_clock::now();
  const auto result = RunProgram(Cli, {"--timeout", "1", "-o", out.Path().string(), server.Url("/page")});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(result.Status, 1) << result.Err;
  EXPECT_NE((result.Out + result.Err).find("Read timed out after 1 s"), std::string::npos)
      << result.Out << result.Err;
  EXPECT_EQ(ReadFileBytes(out.Path() / "ok.swf"), "ok");
  EXPECT_EQ(RunProgram(Cli, {"--timeout", "0", server.Url("/page")}).Status, 2);
}

// --proxy sends both the page and the movie to the proxy in absolute form;
// proxy options that cannot be used are bad usage, said without the
// password.
TEST(Cli, TheProxyOptions)
{
  const std::string page = "<embed src=\"m.swf\">";
  ScriptedServer proxy(ScriptedServer::Replay(
      {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page,
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nmovie"}));
  TempDir out;
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  const auto result =
      RunProgram(Cli, {"--proxy", proxyUrl, "-o", out.Path().string(), "http://origin.test/games/page.html"});
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(ReadFileBytes(out.Path() / "m.swf"), "movie");
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("GET http://origin.test/games/page.html HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_EQ(requests[1].rfind("GET http://origin.test/games/m.swf HTTP/1.1\r\n", 0), 0u) << requests[1];

  const std::vector<std::vector<std::string>> bad = {
      {"--proxy", "socks5://joe:s3cret@127.0.0.1:1", "http://127.0.0.1:1/"},
      {"--proxy", "http://joe:s3cret@127.0.0.1:99999", "http://127.0.0.1:1/"},
      {"--proxy", proxyUrl, "--no-proxy", "http://127.0.0.1:1/"},
      {"--retries", "11", "http://127.0.0.1:1/"},
      {"scan", "--proxy", "ftp://127.0.0.1:1", "http://127.0.0.1:1/"},
  };
  for (const auto& args : bad) {
    const auto usage = RunProgram(Cli, args);
    EXPECT_EQ(usage.Status, 2) << args[1];
    EXPECT_EQ(usage.Err.find("s3cret"), std::string::npos) << usage.Err;
  }
}

// The trace listener prints what the program traces (here a failed
// download's "Thread Error: ..." line) until Ctrl-C, which ends it normally.
TEST(Cli, TraceShowsTheLinesOfOtherRunsUntilCtrlC)
{
  TempDir runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  TChildProcess listener(Cli, {"trace"});
  for (int i = 0; i < 500 && listener.Err().find("listening") == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  TempDir out;
  const auto failed = RunProgram(Cli, {"-o", out.Path().string(), "http://127.0.0.1:1/x.swf"});
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(failed.Status, 1);
  // One line per movie even for an error text with a line break in it.
  EXPECT_EQ(Lines(failed.Out).size(), 2u) << failed.Out;
  for (int i = 0; i < 500 && listener.Out().find("Thread Error: ") == std::string::npos; ++i)
    std::this_thread::sleep_for(10ms);
  listener.Signal(SIGINT);
  EXPECT_EQ(listener.Wait(10s), 0);
  EXPECT_EQ(listener.Out().rfind("Thread Error: ", 0), 0u) << listener.Out();
}

} // namespace
} // namespace quenloft
