/*
 * Turns one request into a StaticReply. The method and length are checked first, then the target
 * becomes a list of names, the file is opened name by name from root_, described by its own name,
 * perhaps swapped for a compressed sibling, and last held against the client's validator and
 * range. The stat data travels with the descriptor, so length, ETag and range all speak of the
 * file that is sent. A file's descriptor has one owner at a time: an Fd while the request is
 * worked out, the StaticReply afterwards. Requests share root_, which Serve only reads.
 */
#include "server/StaticFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lf::rooms {

namespace {

// A descriptor closed when it goes out of scope.
struct Fd {
  // -1 means nothing is held. A moved-from Fd goes back to it, so a descriptor is closed once.
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      // The old descriptor is closed before the new one is taken. OpenUnder leans on this to let
      // go of each parent directory on its way down.
      if (fd >= 0) ::close(fd);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// An error reply: the text is the body, fd stays -1 and the type stays the default text/plain.
// With etag and cacheControl empty, no validator or caching rule is sent with it.
StaticReply Plain(int status, const char* text) {
  StaticReply r;
  r.status = status;
  r.body = text;
  r.contentLength = r.body.size();
  return r;
}

// Gives 0 to 15, or -1 for a character that is no hex digit, which PercentDecode takes as a broken
// escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX once. False on a broken escape.
bool PercentDecode(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both digits must lie inside the text. In "/a%4" the % is at 2 and 2 + 2 reaches the size of
    // 4, so it fails; in "/%41" it is at 1, 3 is below 4, and the result is "/A".
    if (i + 2 >= in.size()) return false;
    const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    // Steps over the two digits, so a decoded character is not looked at again: "%252e" becomes
    // the plain name "%2e", not a dot.
    i += 2;
  }
  return true;
}

// Does Accept-Encoding take this coding (a listed token whose q is not zero)?
bool Accepts(std::string_view header, std::string_view coding) {
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t comma = header.find(',', pos);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view item = header.substr(pos, comma - pos);
    // Moved on before any continue below, or a skipped item would be read forever. After the last
    // item it is header.size() + 1, which ends the loop.
    pos = comma + 1;
    const size_t semi = item.find(';');
    std::string_view token = item.substr(0, semi);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    if (token.size() != coding.size()) continue;
    bool same = true;
    // Setting bit 0x20 lowers ASCII letters, so "GZIP" matches "gzip". Only the header's side is
    // folded: the coding must be passed in lower case.
    for (size_t i = 0; i < token.size(); ++i)
      if ((token[i] | 0x20) != coding[i]) same = false;
    if (!same) continue;
    // The first item that names the coding decides. With "gzip;q=0, br" gzip is refused and br,
    // having no weight, is accepted.
    if (semi == std::string_view::npos) return true;
    std::string_view params = item.substr(semi + 1);
    const size_t q = params.find("q=");
    if (q == std::string_view::npos) return true;
    std::string_view value = params.substr(q + 2);
    // q=0, q=0.0, q=0.000 refuse; anything else accepts.
    if (value.empty() || value[0] != '0') return true;
    // Behind the leading 0, a digit other than 0 makes the weight positive: "0.5" accepts at the
    // 5, while "0.000" runs to the end and refuses.
    for (size_t i = 1; i < value.size() && value[i] != ' ' && value[i] != ';'; ++i)
      if (value[i] != '.' && value[i] != '0') return true;
    return false;
  }
  return false;
}

// Tells whether If-None-Match names the tag, so that Serve can answer 304. Splitting at commas
// works because the tags EtagOf makes hold none.
bool EtagListed(std::string_view header, const std::string& etag) {
  if (header.empty()) return false;
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t comma = header.find(',', pos);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view tag = header.substr(pos, comma - pos);
    pos = comma + 1;
    while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
    while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
    if (tag == "*") return true;
    // If-None-Match compares weakly, so W/"x" and "x" count as the same tag.
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (tag == etag) return true;
  }
  return false;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Opens DIR/segments... from the folder's descriptor, one directory at a time,
// following no symbolic link. On failure `status` says why (404, 403).
Fd OpenUnder(int root, const std::vector<std::string>& segments, struct stat& st, int& status) {
  // The root is borrowed and stays open for later requests. Only the directories opened below it
  // go into `held`, which closes them on every way out.
  int dir = root;
  Fd held;
  for (size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    // Looking at the name first lets a link, a folder and a special file each get their own status
    // before anything is opened. O_NOFOLLOW in the openat calls then repeats the link check at the
    // moment of opening.
    if (::fstatat(dir, segments[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      status = (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) ? 404 : 403;
      return Fd();
    }
    if (S_ISLNK(st.st_mode)) {
      status = 403;
      return Fd();
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) {
        status = 404;
        return Fd();
      }
      Fd next(::openat(dir, segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.fd < 0) {
        status = errno == ENOENT ? 404 : 403;
        return Fd();
      }
      // `next` was opened relative to `dir`, so the parent may be closed only now. `dir` is a
      // plain copy of the number and must be set again after each move.
      held = std::move(next);
      dir = held.fd;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      status = 404;  // a folder is served only as FOLDER/ (its index.html)
      return Fd();
    }
    if (!S_ISREG(st.st_mode)) {
      status = 403;
      return Fd();
    }
    // O_NONBLOCK: a file swapped for a FIFO after the check cannot hang the thread.
    Fd file(::openat(dir, segments[i].c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // `st` is filled again from the open descriptor, since the name may lead to another file by
    // now. The size and time used from here on belong to the file that is read.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      status = (file.fd < 0 && errno == ENOENT) ? 404 : 403;
      return Fd();
    }
    return file;
  }
  status = 404;
  return Fd();
}

// Reads exactly `size` bytes or fails. pread leaves the descriptor's own position alone, so
// hashing a page here does not shift what is sent later.
bool ReadFileAt(int fd, uint64_t from, uint64_t size, std::string& out) {
  out.resize(size);
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(from + done));
    if (n < 0 && errno == EINTR) continue;
    // A 0 means the file ended early, for instance cut short after its size was taken. It counts
    // as a failure, or the loop would not end.
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}


// "bytes=A-B", "bytes=A-", "bytes=-N" against a file of `size` bytes:
// 1 a range (first, last), 0 unsatisfiable, -1 ignored (malformed, several).
int ParseRange(std::string_view h, uint64_t size, uint64_t& first, uint64_t& last) {
  while (!h.empty() && (h.front() == ' ' || h.front() == '\t')) h.remove_prefix(1);
  while (!h.empty() && (h.back() == ' ' || h.back() == '\t')) h.remove_suffix(1);
  if (h.size() < 6 || h.substr(0, 6) != "bytes=") return -1;
  h.remove_prefix(6);
  if (h.find(',') != std::string_view::npos) return -1;  // several: the whole file
  const size_t dash = h.find('-');
  if (dash == std::string_view::npos) return -1;
  auto number = [](std::string_view t, uint64_t& out) {
    // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, so the sum below cannot
    // overflow.
    if (t.empty() || t.size() > 19) return false;
    out = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
  };
  const std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
  if (a.empty()) {
    uint64_t n = 0;
    if (!number(b, n)) return -1;
    if (n == 0 || size == 0) return 0;
    // The last N bytes: of 1000 bytes, "-200" gives 800 to 999. An N of 1000 or more gives the
    // whole file from 0, where size - n would wrap around.
    first = n >= size ? 0 : size - n;
    last = size - 1;
    return 1;
  }
  if (!number(a, first)) return -1;
  if (b.empty()) {
    last = size ? size - 1 : 0;
  } else {
    if (!number(b, last) || last < first) return -1;
    // An end past the file is cut to its last byte: "900-5000" of 1000 bytes gives 900 to 999. The
    // size is tested first because 0 - 1 would wrap.
    if (size) last = std::min(last, size - 1);
  }
  // A start at or past the end cannot be met, and in an empty file no start can.
  return first < size ? 1 : 0;
}

constexpr uint64_t kMaxPageBytes = 1 << 20;  // a page's inline blocks are hashed up to this size

}  // namespace

// The members get their defaults before this body runs, so fd is -1 and the assignment has nothing
// to close.
StaticReply::StaticReply(StaticReply&& o) noexcept { *this = std::move(o); }

StaticReply& StaticReply::operator=(StaticReply&& o) noexcept {
  if (this == &o) return *this;
  if (fd >= 0) ::close(fd);
  status = o.status;
  contentType = std::move(o.contentType);
  contentEncoding = std::move(o.contentEncoding);
  cacheControl = std::move(o.cacheControl);
  etag = std::move(o.etag);
  allow = std::move(o.allow);
  varyEncoding = o.varyEncoding;
  contentLength = o.contentLength;
  body = std::move(o.body);
  fd = o.fd;
  // The source gives the descriptor up, or both destructors would close it.
  o.fd = -1;
  offset = o.offset;
  contentRange = std::move(o.contentRange);
  ranges = o.ranges;
  page = o.page;
  scriptHashes = std::move(o.scriptHashes);
  styleHashes = std::move(o.styleHashes);
  return *this;
}

StaticReply::~StaticReply() {
  if (fd >= 0) ::close(fd);
}

// After this the caller must close the descriptor; the reply's destructor sees -1 and leaves it
// alone.
int StaticReply::ReleaseFd() {
  const int f = fd;
  fd = -1;
  return f;
}

// Reads contentLength bytes from offset, so a 206 gives just its range. A failed read gives an
// empty string, not a part of the file.
std::string StaticReply::ReadAll() const {
  if (fd < 0) return body;
  std::string out;
  if (!ReadFileAt(fd, offset, contentLength, out)) out.clear();
  return out;
}

StaticFiles::~StaticFiles() {
  if (root_ >= 0) ::close(root_);
}

bool StaticFiles::Open(const std::string& dir, std::string& why) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why = "--web " + dir + ": " + std::strerror(errno);
    return false;
  }
  // The old folder is closed only once the new one is open, so a failed Open leaves the earlier
  // one in use.
  if (root_ >= 0) ::close(root_);
  root_ = fd;
  return true;
}

std::string StaticFiles::TypeFor(std::string_view name) {
  static constexpr std::array<std::pair<const char*, const char*>, 20> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webm", "video/webm"},
      {".mp4", "video/mp4"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff2", "font/woff2"},
      {".data", "application/octet-stream"},
  }};
  // The comparison keeps case, so "A.PNG" falls through to the general binary type.
  for (const auto& [ext, type] : kTypes)
    if (EndsWith(name, ext)) return type;
  return "application/octet-stream";
}

namespace {

// A path refused with this reply.
bool Refuse(StaticReply& out, StaticReply reply) {
  out = std::move(reply);
  return false;
}

// The folder's names a request's path goes through ("/" and "dir/": its
// index.html); false with the refusal when the path is refused.
bool PathSegments(std::string_view target, std::vector<std::string>& segments, StaticReply& refused) {
  // The query is cut off before decoding, so an escaped %3F stays part of a file name.
  const std::string_view path = target.substr(0, target.find('?'));
  if (path.empty() || path.front() != '/') return Refuse(refused, Plain(400, "a path from / expected\n"));
  std::string decoded;
  if (!PercentDecode(path, decoded)) return Refuse(refused, Plain(400, "broken %-escape\n"));
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos)
    return Refuse(refused, Plain(400, "a path may hold no NUL or backslash\n"));
  // Splitting works on the decoded text, so "%2e%2e" is caught as ".." and "%2F" separates names
  // like a plain slash.
  size_t pos = 1;
  while (pos <= decoded.size()) {
    size_t slash = decoded.find('/', pos);
    if (slash == std::string::npos) slash = decoded.size();
    std::string seg = decoded.substr(pos, slash - pos);
    const bool trailing = slash == decoded.size();
    pos = slash + 1;
    if (seg.empty()) {
      if (trailing) break;  // "/" or "dir/": its index.html below
      return Refuse(refused, Plain(400, "empty path segment\n"));
    }
    if (seg == "." || seg == "..") return Refuse(refused, Plain(400, "a path may not leave the folder\n"));
    if (seg.front() == '.') return Refuse(refused, Plain(404, "not found\n"));  // hidden files are never served
    segments.push_back(std::move(seg));
  }
  // On success there is at least one segment: "/" gives index.html, "/a/" gives a and index.html,
  // "/a/b" gives a and b. Serve and TakeCompressed call back() relying on that.
  if (decoded.back() == '/') segments.push_back("index.html");
  return true;
}

// The headers a file's reply carries by its name, and a page's inline blocks
// from the page itself (a compressed sibling holds the same).
void Describe(StaticReply& r, const std::string& name, int fd, const struct stat& st) {
  r.contentType = StaticFiles::TypeFor(name);
  const bool media = (r.contentType.rfind("image/", 0) == 0 || r.contentType.rfind("video/", 0) == 0 ||
                      r.contentType.rfind("audio/", 0) == 0 || r.contentType.rfind("font/", 0) == 0);
  r.cacheControl = media ? "public, max-age=86400" : "no-cache";
  r.varyEncoding = true;
  r.ranges = true;
  if (r.contentType.rfind("text/html", 0) == 0) {
    r.page = true;
    std::string html;
    // A page over the limit, or one that cannot be read, is still sent as a page but without
    // hashes, so its policy allows none of its inline blocks.
    if (static_cast<uint64_t>(st.st_size) <= kMaxPageBytes && ReadFileAt(fd, 0, static_cast<uint64_t>(st.st_size), html)) {
      r.scriptHashes = StaticFiles::InlineHashes(html, "script");
      r.styleHashes = StaticFiles::InlineHashes(html, "style");
    }
  }
}

// The client's first accepted precompressed sibling, in place of the file.
void TakeCompressed(int root, std::string_view acceptEncoding, const std::vector<std::string>& segments, Fd& file,
                    struct stat& st, StaticReply& r) {
  static constexpr std::array<std::pair<const char*, const char*>, 2> kCodings{{{"br", ".br"}, {"gzip", ".gz"}}};
  for (const auto& [coding, suffix] : kCodings) {
    if (!Accepts(acceptEncoding, coding)) continue;
    std::vector<std::string> sibling = segments;
    sibling.back() += suffix;
    struct stat cst {};
    int ignored = 0;
    // The sibling goes through the same link and file type checks. If it is missing or refused,
    // the next coding is tried, and in the end the plain file stays.
    Fd c = OpenUnder(root, sibling, cst, ignored);
    if (c.fd < 0) continue;
    file = std::move(c);
    st = cst;
    r.contentEncoding = coding;
    break;
  }
}

// The validator of what is sent: size, time and coding.
std::string EtagOf(const struct stat& st, const std::string& coding) {
  char tag[96];
  // The coding is part of the tag, so the plain file and its siblings differ: 4096 bytes sent as
  // br give "1000-TIME-br", with TIME in hex nanoseconds.
  std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%s\"", static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                coding.empty() ? "" : "-", coding.c_str());
  return tag;
}

}  // namespace

StaticReply StaticFiles::Serve(std::string_view method, std::string_view target, std::string_view acceptEncoding,
                               std::string_view ifNoneMatch, std::string_view range, std::string_view ifRange) const {
  const bool head = method == "HEAD";
  if (method != "GET" && !head) {
    StaticReply r = Plain(405, "GET or HEAD only\n");
    r.allow = "GET, HEAD";
    return r;
  }
  if (root_ < 0) return Plain(404, "not found\n");
  if (target.size() > kMaxTargetBytes) return Plain(414, "address too long\n");
  std::vector<std::string> segments;
  StaticReply bad;
  if (!PathSegments(target, segments, bad)) return bad;

  struct stat st {};
  int status = 404;
  Fd file = OpenUnder(root_, segments, st, status);
  if (file.fd < 0) return Plain(status, status == 403 ? "forbidden\n" : "not found\n");

  StaticReply r;
  r.status = 200;
  // Must come before TakeCompressed: the type follows from the requested name, not from .br or
  // .gz, and the hashes need the uncompressed text.
  Describe(r, segments.back(), file.fd, st);
  // A precompressed sibling, when the client takes it.
  TakeCompressed(root_, acceptEncoding, segments, file, st, r);
  r.etag = EtagOf(st, r.contentEncoding);
  // Tested before the range, so a client whose copy is current gets 304 even when it asks for a
  // part. The reply takes no descriptor; `file` closes it on return.
  if (EtagListed(ifNoneMatch, r.etag)) {
    r.status = 304;
    r.contentLength = 0;
    return r;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  r.contentLength = size;
  // One range of the representation sent (the compressed one, when it is that).
  uint64_t first = 0, last = 0;
  // If-Range must equal the tag exactly. A date or a weak tag does not match, and the whole file
  // is sent.
  const bool current = ifRange.empty() || ifRange == r.etag;
  const int ranged = range.empty() || !current ? -1 : ParseRange(range, size, first, last);
  if (ranged == 0) {
    StaticReply refused = Plain(416, "range not satisfiable\n");
    refused.contentRange = "bytes */" + std::to_string(size);
    refused.ranges = true;
    return refused;
  }
  if (ranged == 1) {
    r.status = 206;
    r.offset = first;
    // Both ends are included: 800 to 999 is 200 bytes.
    r.contentLength = last - first + 1;
    r.contentRange = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
  }
  if (!head) {
    // Ownership passes to the reply, and `file` must forget the number or it would close it on
    // return. A HEAD reply keeps the length but no descriptor.
    r.fd = file.fd;
    file.fd = -1;
  }
  return r;
}

}  // namespace lf::rooms
