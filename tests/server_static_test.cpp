// The web copy of the game served by the room server: types, precompressed
// siblings, caching, and no way out of the folder for a hostile path; over the
// wire the WebSocket, /healthz and /metrics keep working beside the files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "server/RoomServer.h"
#include "server/StaticFiles.h"
#include "tests/support/RoomsTestClient.h"

namespace lf::test {
namespace {

namespace fs = std::filesystem;
using lf::rooms::StaticFiles;
using lf::rooms::StaticReply;

// Makes the parent folders first, so a test can name a nested path in one call. Binary mode keeps
// bytes such as the NUL in the wasm header unchanged. The temporary stream closes at the end of
// the statement, so the text is on disk before the next line runs. An existing file is replaced,
// which the etag test uses to change linefront.js.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A served folder beside a secret one, with the traps a hostile path aims at.
class WebFolder : public ::testing::Test {
 protected:
  // Builds a new tree for each test. What must not be served lies beside web/ and really exists,
  // so a path that climbed out would find something to read.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/lf-web-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ / "web";
    WriteFile(root_ / "index.html", "<!doctype html>page");
    WriteFile(root_ / "linefront.js", "js");
    // The length is given because the text starts with a NUL: built from the bare literal, the
    // string would be empty.
    WriteFile(root_ / "linefront.wasm", std::string("\0asm", 4));
    // The siblings are not real compressed data. Their different texts let a test tell from the
    // body alone which file was picked.
    WriteFile(root_ / "linefront.wasm.br", "BR");
    WriteFile(root_ / "linefront.wasm.gz", "GZ");
    WriteFile(root_ / "assets" / "tutorial.webm", "webm");
    WriteFile(root_ / "assets" / "index.html", "assets index");
    WriteFile(root_ / ".hidden", "hidden");
    WriteFile(base_ / "secret.txt", "secret");
    WriteFile(base_ / "outside" / "x.txt", "outside");
    // The targets of both links exist, so a refusal comes from the link itself and not from a
    // missing file.
    fs::create_symlink(base_ / "secret.txt", root_ / "link.txt");
    fs::create_directory_symlink(base_ / "outside", root_ / "linkdir");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here:
    // a server that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
    std::string why;
    ASSERT_TRUE(web_.Open(root_.string(), why)) << why;
  }
  // gtest runs this even after a failed assertion. remove_all deletes the symbolic links
  // themselves and does not follow them.
  void TearDown() override { fs::remove_all(base_); }

  // A GET with the Accept-Encoding text in enc and the tags the client already holds in inm. Left
  // empty, they ask for the plain file in full.
  StaticReply Get(const std::string& target, const std::string& enc = "", const std::string& inm = "") {
    return web_.Serve("GET", target, enc, inm);
  }

  // base_ is the whole temporary tree and what TearDown removes; root_ is the web folder inside
  // it, the one part handed to web_.
  fs::path base_, root_;
  StaticFiles web_;
};

TEST_F(WebFolder, ServesFilesWithTheirTypesAndTheIndexForAFolder) {
  struct Case { const char* target; const char* body; const char* type; };
  // The query is cut off before the file is looked up, and an escaped dot inside a name is
  // accepted, unlike the escaped ".." of the hostile cases. A null body stands for the wasm bytes,
  // which a C string cannot carry because they begin with NUL.
  const Case cases[] = {
      {"/", "<!doctype html>page", "text/html; charset=utf-8"},
      {"/index.html?v=3", "<!doctype html>page", "text/html; charset=utf-8"},
      {"/linefront.js", "js", "text/javascript; charset=utf-8"},
      {"/linefront.wasm", nullptr, "application/wasm"},
      {"/assets/tutorial.webm", "webm", "video/webm"},
      {"/assets/", "assets index", "text/html; charset=utf-8"},
      {"/assets/tutorial%2Ewebm", "webm", "video/webm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const StaticReply r = Get(c.target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, c.type);
    // The reply is read here and again on the next line, so ReadAll must start from the beginning
    // on each call.
    EXPECT_EQ(r.ReadAll(), c.body ? std::string(c.body) : std::string("\0asm", 4));
    EXPECT_EQ(r.contentLength, r.ReadAll().size());
    EXPECT_TRUE(r.contentEncoding.empty());
  }
}

TEST_F(WebFolder, HostilePathsNeverLeaveTheFolder) {
  struct Case { const char* target; int status; };
  // A 400 is for a target malformed as written, whether or not a file is there:
  // "/%2E%2E%2Fsecret.txt" decodes to "/../secret.txt", and "%00" would cut a C path short at
  // index.html. A 403 is for something that exists but is a link or no regular file. Dot files do
  // exist, yet get the same 404 as a missing name, so the status does not give them away.
  const Case cases[] = {
      {"/../secret.txt", 400},
      {"/assets/../../secret.txt", 400},
      {"/%2e%2e/secret.txt", 400},
      {"/%2E%2E%2Fsecret.txt", 400},
      {"/assets/..%2f..%2fsecret.txt", 400},
      {"/./index.html", 400},
      {"/..\\secret.txt", 400},
      {"/%5c..%5csecret.txt", 400},
      {"/index.html%00.js", 400},
      {"/%", 400},
      {"/%zz", 400},
      {"/a//b", 400},
      {"index.html", 400},
      {"http://evil/secret.txt", 400},
      {"/link.txt", 403},          // a symbolic link to a file outside
      {"/linkdir/x.txt", 403},     // through a linked folder
      {"/linkdir/", 403},
      {"/pipe", 403},              // not a regular file
      {"/.hidden", 404},
      {"/assets/.hidden", 404},
      {"/missing.js", 404},
      {"/index.html/x", 404},      // a file is not a folder
      {"/assets", 404},            // a folder only as assets/
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const StaticReply r = Get(c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.fd, -1);
    // "secret" is both the file's text and part of several targets, so this also shows that the
    // error body does not echo the path.
    EXPECT_EQ(r.ReadAll().find("secret"), std::string::npos);
    EXPECT_EQ(r.ReadAll().find("outside"), std::string::npos);
  }
  // The slash plus kMaxTargetBytes letters is one byte past the limit.
  EXPECT_EQ(Get("/" + std::string(StaticFiles::kMaxTargetBytes, 'a')).status, 414);
}

TEST_F(WebFolder, OnlyGetAndHeadAreAnswered) {
  // Method names are case-sensitive in HTTP, so "get" is refused like the others.
  for (const char* m : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH", "CONNECT", "get"}) {
    SCOPED_TRACE(m);
    const StaticReply r = web_.Serve(m, "/index.html", "", "");
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.allow, "GET, HEAD");
    EXPECT_EQ(r.ReadAll().find("page"), std::string::npos);
  }
  const StaticReply head = web_.Serve("HEAD", "/index.html", "", "");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.contentLength, std::string("<!doctype html>page").size());
  EXPECT_EQ(head.fd, -1) << "HEAD holds no file open";
  EXPECT_TRUE(head.ReadAll().empty());
}

TEST_F(WebFolder, PrecompressedSiblingWhenTheClientTakesIt) {
  struct Case { const char* accept; const char* body; const char* encoding; };
  // br wins over gzip even when listed last. q=0 in any spelling refuses a coding, so "br;q=0,
  // gzip" falls to gzip. Names match whole and without regard to case: "BR" is br, but "brotli"
  // and "xgzip" are neither.
  const Case cases[] = {
      {"gzip, deflate, br", "BR", "br"},
      {"br;q=1.0", "BR", "br"},
      {"gzip", "GZ", "gzip"},
      {"br;q=0, gzip", "GZ", "gzip"},
      {"BR", "BR", "br"},
      {"gzip;q=0.000, br;q=0", nullptr, ""},
      {"", nullptr, ""},
      {"identity", nullptr, ""},
      {"brotli, xgzip", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    const StaticReply r = Get("/linefront.wasm", c.accept);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/wasm");
    EXPECT_EQ(r.contentEncoding, c.encoding);
    EXPECT_EQ(r.ReadAll(), c.body ? std::string(c.body) : std::string("\0asm", 4));
    // Expected even when the plain file is sent: without it a shared cache could hand one client's
    // compressed copy to another that cannot read it.
    EXPECT_TRUE(r.varyEncoding);
  }
  // No sibling: the file itself, whatever is accepted.
  EXPECT_EQ(Get("/linefront.js", "br, gzip").ReadAll(), "js");
}

TEST_F(WebFolder, EtagRevalidatesAndCodeIsNeverCachedBlindly) {
  const StaticReply first = Get("/linefront.js");
  ASSERT_FALSE(first.etag.empty());
  // no-cache lets a browser keep the copy but makes it ask again before each use, so a new build
  // is noticed. The video below may be reused unasked for 86400 seconds, one day.
  EXPECT_EQ(first.cacheControl, "no-cache");
  EXPECT_EQ(Get("/assets/tutorial.webm").cacheControl, "public, max-age=86400");
  const StaticReply again = Get("/linefront.js", "", first.etag);
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.fd, -1);
  // The matching tag stands second in a list and is marked weak; If-None-Match compares weakly, so
  // the W/ does not prevent the 304.
  EXPECT_EQ(Get("/linefront.js", "", "\"other\", W/" + first.etag).status, 304);
  EXPECT_EQ(Get("/linefront.js", "", "\"other\"").status, 200);
  // Each encoding is its own representation.
  EXPECT_NE(Get("/linefront.wasm", "br").etag, Get("/linefront.wasm").etag);
  // A changed file is a new tag.
  WriteFile(root_ / "linefront.js", "js, longer");
  // The file grew from 2 to 10 bytes, so it differs in size too, even if both writes fall within
  // one tick of the file clock.
  EXPECT_EQ(Get("/linefront.js", "", first.etag).status, 200);
}

// A page's inline blocks are named by hash in its policy, and nothing else
// is: a script with a src is a file, text that only looks like a tag is no block.
TEST_F(WebFolder, APagesPolicyNamesItsInlineBlocksAndNothingElse) {
  // Three blocks should count: the style, one() and two(). The upper-case STYLE and the closing
  // "</Script>" require tag names to match in any case, while "<scripting>" requires the whole
  // name to match.
  WriteFile(root_ / "game.html",
            "<!doctype html><STYLE>a{}</STYLE><script>one()</script><script async src=\"x.js\"></script>"
            "<scripting>no</scripting><script type=\"text/javascript\">two()</Script>");
  const StaticReply page = Get("/game.html");
  ASSERT_EQ(page.status, 200);
  const std::string policy = StaticFiles::PagePolicy(page, "example.org:8080");
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = policy.find(what); at != std::string::npos; at = policy.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("'sha256-"), 3u) << policy;  // one style, two scripts
  // sha256 of "one()" and "a{}", as a browser computes them.
  EXPECT_NE(policy.find("'sha256-HR7iaask9daLMRRskMI++QeJtjWDOjyPA6lGzYGzKW4='"), std::string::npos) << policy;
  // The hash must follow style-src 'self' directly, so a style's hash filed under the scripts
  // would fail here.
  EXPECT_NE(policy.find("style-src 'self' 'sha256-X1RutGBrXCt9KkSaXMK7tHftWiRscFHOhxsS8tv8hBk='"), std::string::npos)
      << policy;
  // Both WebSocket schemes are spelled out for the page's host because not every browser takes
  // 'self' to cover them.
  EXPECT_NE(policy.find("connect-src 'self' ws://example.org:8080 wss://example.org:8080;"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
  // A Host that is not a plain host[:port] adds no source.
  for (const char* host : {"evil.org; script-src *", "a b", ""}) {
    SCOPED_TRACE(host);
    // A semicolon ends a directive, so the first host, pasted in as it is, would add a script-src
    // of its own. The semicolon right after 'self' in the check shows that nothing was added.
    const std::string p = StaticFiles::PagePolicy(page, host);
    EXPECT_NE(p.find("connect-src 'self';"), std::string::npos) << p;
  }
  // Anything but a page may load and run nothing.
  EXPECT_EQ(StaticFiles::PagePolicy(Get("/linefront.js"), "example.org"), "default-src 'none'; frame-ancestors 'none'");
}

// Ranges of what is sent: the compressed sibling's bytes when that is sent,
// a 304 before any range, HEAD with the range's length and no file.
TEST_F(WebFolder, ARangeIsOfTheRepresentationSent) {
  // "BR" has 2 bytes, so "bytes=1-" is the single byte "R". The total of 2, not the 4 of the wasm
  // file, shows that the range was taken from the sibling.
  const StaticReply br = web_.Serve("GET", "/linefront.wasm", "br", "", "bytes=1-");
  EXPECT_EQ(br.status, 206);
  EXPECT_EQ(br.contentEncoding, "br");
  EXPECT_EQ(br.contentRange, "bytes 1-1/2");
  EXPECT_EQ(br.ReadAll(), "R");
  const StaticReply first = Get("/linefront.js");
  EXPECT_EQ(web_.Serve("GET", "/linefront.js", "", first.etag, "bytes=0-0").status, 304);
  // A suffix range, the last 4 of 19 bytes: 19 - 4 = 15, up to the last index, 18.
  const StaticReply head = web_.Serve("HEAD", "/index.html", "", "", "bytes=-4");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.contentLength, 4u);
  EXPECT_EQ(head.contentRange, "bytes 15-18/19");
  EXPECT_EQ(head.fd, -1);
  // Numbers too long for any file are no range at all.
  EXPECT_EQ(web_.Serve("GET", "/linefront.js", "", "", "bytes=0-99999999999999999999").status, 200);
  // A suffix of zero bytes is well formed but selects nothing, so it gets a 416 with the real
  // size, where the unusable number above is ignored and the whole file sent.
  const StaticReply empty = web_.Serve("GET", "/linefront.js", "", "", "bytes=-0");
  EXPECT_EQ(empty.status, 416);
  EXPECT_EQ(empty.contentRange, "bytes */2");
}

TEST(WebFolderOpen, RefusesWhatIsNotAFolder) {
  StaticFiles web;
  std::string why;
  EXPECT_FALSE(web.Open("/nonexistent/lf-web", why));
  EXPECT_NE(why.find("/nonexistent/lf-web"), std::string::npos);
  EXPECT_FALSE(web.Open("/etc/hostname", why));
  EXPECT_FALSE(web.IsOpen());
  // After a failed Open the object can still be called and answers 404.
  EXPECT_EQ(web.Serve("GET", "/", "", "").status, 404);
}

// One raw request, as sent: the target is not cleaned up by any client library.
std::string Raw(uint16_t port, const std::string& request, bool headersOnly = false) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  boost::system::error_code ec;
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  // An empty result fails the checks that look for a text but passes those that want one absent,
  // so pair each "not found" check with one that must find something.
  if (ec) return "";
  boost::asio::write(s, boost::asio::buffer(request), ec);
  std::string out;
  char buf[4096];
  // Reads until the server closes, so the request must ask for "Connection: close" or the loop
  // would wait on. headersOnly stops at the blank line instead, for an upgraded connection that
  // stays open.
  for (;;) {
    const size_t n = s.read_some(boost::asio::buffer(buf), ec);
    // On an error or the end of the stream n is 0, so nothing is added and what arrived earlier is
    // kept.
    out.append(buf, n);
    if (ec || (headersOnly && out.find("\r\n\r\n") != std::string::npos)) break;
  }
  return out;
}

std::string Request(const char* method, const std::string& target, const std::string& extra = "") {
  // Each header in extra must bring its own line end, since the blank line that closes the request
  // follows it directly.
  return std::string(method) + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra + "\r\n";
}

TEST_F(WebFolder, TheRoomServerServesTheFolderBesideItsWebSocket) {
  lf::rooms::ServerOptions o;
  // Port 0 lets the system choose a free port, so Port() is read after Start.
  o.listen = "127.0.0.1:0";
  o.webDir = root_.string();
  o.logger = std::make_shared<spdlog::logger>("rooms-test", std::make_shared<spdlog::sinks::null_sink_mt>());
  lf::rooms::RoomServer server(o);
  std::string err;
  ASSERT_TRUE(server.Start(err)) << err;
  const uint16_t port = server.Port();

  const std::string page = Raw(port, Request("GET", "/"));
  EXPECT_NE(page.find("HTTP/1.1 200 OK"), std::string::npos) << page;
  EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.find("Cache-Control: no-cache"), std::string::npos);
  EXPECT_NE(page.find("\r\n\r\n<!doctype html>page"), std::string::npos);

  const std::string wasm = Raw(port, Request("GET", "/linefront.wasm", "Accept-Encoding: gzip, br\r\n"));
  EXPECT_NE(wasm.find("Content-Type: application/wasm"), std::string::npos) << wasm;
  EXPECT_NE(wasm.find("Content-Encoding: br"), std::string::npos);
  EXPECT_NE(wasm.find("Vary: Accept-Encoding"), std::string::npos);
  // The length of the "BR" sibling, not the 4 bytes of the file that was named.
  EXPECT_NE(wasm.find("Content-Length: 2\r\n"), std::string::npos);

  const std::string head = Raw(port, Request("HEAD", "/index.html"));
  EXPECT_NE(head.find("Content-Length: 19\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("page"), std::string::npos);

  const std::string out = Raw(port, Request("GET", "/../secret.txt"));
  EXPECT_NE(out.find("400 Bad Request"), std::string::npos) << out;
  EXPECT_EQ(out.find("secret\n"), std::string::npos);
  EXPECT_NE(Raw(port, Request("GET", "/link.txt")).find("403 Forbidden"), std::string::npos);
  const std::string options = Raw(port, Request("OPTIONS", "/index.html"));
  EXPECT_NE(options.find("405 Method Not Allowed"), std::string::npos) << options;
  EXPECT_NE(options.find("Allow: GET, HEAD"), std::string::npos);

  EXPECT_NE(Raw(port, Request("GET", "/healthz")).find("\r\n\r\nok\n"), std::string::npos);
  EXPECT_NE(Raw(port, Request("GET", "/metrics")).find("linefront_rooms_connections"), std::string::npos);

  // The room service still answers its upgrade on the same port.
  {
    // The inner scope ends the client's life before the server is stopped.
    RoomsTestClient c(port);
    ASSERT_TRUE(c.Connected());
    c.Hello("v1.0.0");
    EXPECT_TRUE(c.Expect(lf::rooms::op::kLobbyJoined));
  }
  server.Stop();
}

// With an Origin allow-list, the page the server serves itself may still connect; other sites may not.
TEST_F(WebFolder, ThePagesOwnOriginPassesTheAllowList) {
  lf::rooms::ServerOptions o;
  o.listen = "127.0.0.1:0";
  o.webDir = root_.string();
  // The server's own address is not on the list, so the first case below can pass only through the
  // rule for its own page.
  o.allowOrigins = {"https://linefront.test"};
  o.logger = std::make_shared<spdlog::logger>("rooms-test", std::make_shared<spdlog::sinks::null_sink_mt>());
  lf::rooms::RoomServer server(o);
  std::string err;
  ASSERT_TRUE(server.Start(err)) << err;
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  auto upgrade = [&](const std::string& hostHeader, const std::string& origin) {
    const std::string req = "GET / HTTP/1.1\r\nHost: " + hostHeader +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " +
                            origin + "\r\n\r\n";
    // Reads just the headers: after a 101 the connection stays open, and waiting for its end would
    // hang.
    const std::string got = Raw(server.Port(), req, true);
    return got.substr(0, got.find("\r\n"));
  };
  struct Case { std::string host, origin, status; };
  // The origin is compared whole. The scheme counts, so https on the same host and port is
  // refused, and the last case begins with the accepted origin, which a prefix match would let
  // through.
  const Case cases[] = {
      {host, "http://" + host, "HTTP/1.1 101 Switching Protocols"},      // the page it served
      {host, "https://linefront.test", "HTTP/1.1 101 Switching Protocols"},  // on the list
      {host, "http://evil.test", "HTTP/1.1 403 Forbidden"},
      {host, "https://" + host, "HTTP/1.1 403 Forbidden"},              // not this server's scheme
      {host, "http://" + host + ".evil.test", "HTTP/1.1 403 Forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(upgrade(c.host, c.origin), c.status);
  }
  server.Stop();
}

TEST(WebFolderServer, AMissingFolderStopsTheStartWithItsName) {
  lf::rooms::ServerOptions o;
  o.listen = "127.0.0.1:0";
  o.webDir = "/nonexistent/lf-web";
  o.logger = std::make_shared<spdlog::logger>("rooms-test", std::make_shared<spdlog::sinks::null_sink_mt>());
  lf::rooms::RoomServer server(o);
  std::string err;
  EXPECT_FALSE(server.Start(err));
  // The message names the option as well as the folder, so whoever starts the server can see which
  // setting to correct.
  EXPECT_NE(err.find("--web /nonexistent/lf-web"), std::string::npos) << err;
}

}  // namespace
}  // namespace lf::test
