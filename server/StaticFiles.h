// StaticFiles: the web copy of the game (HTML, JS, WASM, assets) served from
// one folder on the room server's HTTP port.
//
//   lf::rooms::StaticFiles web;
//   std::string why;
//   if (!web.Open("/srv/linefront-web", why)) { ... }
//   StaticReply r = web.Serve("GET", "/index.html?x=1", "gzip, br", "");
//
// Nothing outside the folder can be reached: the path is decoded once, every
// segment is checked ("..", ".", hidden names, NUL and backslashes refused)
// and the file is opened one directory at a time from the folder's own
// descriptor without following a symbolic link anywhere on the way. GET and
// HEAD only. A sibling NAME.br or NAME.gz is sent instead when the client
// accepts that encoding. Replies carry an ETag and Cache-Control: pages and
// code revalidate every time (a 304 is cheap), media is kept for a day. A
// file's reply holds the open descriptor, not the bytes: the server streams
// it, so a crowd of slow readers costs descriptors (capped), not memory.
//
// One byte range (Range: bytes=A-B, A-, -N) is answered 206 with its
// Content-Range, or 416 when it starts past the end; several ranges, a
// malformed one or an If-Range that no longer matches get the whole file.
// A page (.html) comes with the hashes of its inline <script> and <style>
// blocks, for a Content-Security-Policy that allows those and nothing else
// inline (PagePolicy); handlers in attributes (onclick="...") are not allowed.
//
// Serve() is safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lf::rooms {

struct StaticReply {
  int status = 404;
  std::string contentType = "text/plain; charset=utf-8";
  std::string contentEncoding;  // "br", "gzip" or empty
  std::string cacheControl;
  std::string etag;
  std::string allow;            // with 405
  bool varyEncoding = false;
  uint64_t contentLength = 0;   // of what is sent (the range for 206), also for HEAD
  std::string body;             // the text of an error reply
  int fd = -1;                  // 200 or 206 to GET: the open file, read from `offset` (owned)
  uint64_t offset = 0;          // 206: where the range starts
  std::string contentRange;     // 206 and 416
  bool ranges = false;          // a file: Accept-Ranges: bytes
  bool page = false;            // HTML: its inline blocks' hashes below
  std::string scriptHashes, styleHashes;  // " 'sha256-...'" each

  StaticReply() = default;
  StaticReply(StaticReply&& o) noexcept;
  StaticReply& operator=(StaticReply&& o) noexcept;
  StaticReply(const StaticReply&) = delete;
  StaticReply& operator=(const StaticReply&) = delete;
  ~StaticReply();
  int ReleaseFd();              // hands the descriptor over (-1 when none)
  std::string ReadAll() const;  // the file's bytes, or the body (tests)
};

class StaticFiles {
 public:
  StaticFiles() = default;
  ~StaticFiles();
  StaticFiles(const StaticFiles&) = delete;
  StaticFiles& operator=(const StaticFiles&) = delete;

  // False with the reason when DIR is not a directory that can be read.
  bool Open(const std::string& dir, std::string& why);
  bool IsOpen() const { return root_ >= 0; }

  // One request. `target` is the request target as sent (origin form).
  // `range` and `ifRange`: the request's Range and If-Range (empty when absent).
  StaticReply Serve(std::string_view method, std::string_view target, std::string_view acceptEncoding,
                    std::string_view ifNoneMatch, std::string_view range = {}, std::string_view ifRange = {}) const;

  // The Content-Security-Policy of a reply: for a page, what the game's page
  // needs (its own scripts and WebAssembly, its inline blocks by hash, images
  // and sounds from its own origin or unpacked in memory, its WebSocket back
  // to `host`); for anything else, nothing at all. Never framed by another site.
  static std::string PagePolicy(const StaticReply& r, std::string_view host);
  // The hashes of a page's inline <TAG> blocks (scripts with a src= are files,
  // not blocks), as the policy names them: " 'sha256-...'" each.
  static std::string InlineHashes(std::string_view html, std::string_view tag);

  // The content type for a file name, by its extension.
  static std::string TypeFor(std::string_view name);

  static constexpr size_t kMaxTargetBytes = 2048;

 private:
  int root_ = -1;
};

}  // namespace lf::rooms
