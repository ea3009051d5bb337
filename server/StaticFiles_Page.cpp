// What a page served by StaticFiles may run and load: its inline blocks by
// hash, and the Content-Security-Policy its reply carries.
#include <algorithm>
#include <cctype>
#include <string>

#include <openssl/evp.h>

#include "server/StaticFiles.h"

namespace lf::rooms {

namespace {

// 'sha256-...' of one inline block, as a policy names it.
std::string HashSource(std::string_view text) {
  // A SHA-256 digest has 32 bytes, so the text needs 4 * 11 = 44 characters plus one for the NUL
  // that EVP_EncodeBlock writes; the resize drops that NUL. If hashing fails the result is empty,
  // and the block stays forbidden.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr) != 1) return {};
  std::string b64(4 * ((n + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(n));
  b64.resize(static_cast<size_t>(std::max(0, len)));
  return " 'sha256-" + b64 + "'";
}

// Only `hay` is lowered, so the needle must be in lower case. A `from` past the end finds nothing.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && std::tolower(static_cast<unsigned char>(hay[i + k])) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string StaticFiles::InlineHashes(std::string_view html, std::string_view tag) {
  const std::string open = "<" + std::string(tag), close = "</" + std::string(tag);
  std::string out;
  size_t at = 0;
  while ((at = FindNoCase(html, open, at)) != std::string_view::npos) {
    const size_t after = at + open.size();
    if (after >= html.size()) break;
    const char next = html[after];
    // The name must end here, or "<scripts>" would count as a script tag.
    if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') {
      at = after;
      continue;
    }
    const size_t gt = html.find('>', after);
    if (gt == std::string_view::npos) break;
    const std::string_view attrs = html.substr(after, gt - after);
    const size_t end = FindNoCase(html, close, gt + 1);
    if (end == std::string_view::npos) break;
    bool file = false;
    for (size_t s = FindNoCase(attrs, "src", 0); s != std::string_view::npos; s = FindNoCase(attrs, "src", s + 3)) {
      // "src" counts only as an attribute's whole name: "data-src" fails at the dash before it,
      // "srcset" at the letter after it.
      const bool startsWord = s == 0 || attrs[s - 1] == ' ' || attrs[s - 1] == '\t' || attrs[s - 1] == '\n';
      size_t e = s + 3;
      while (e < attrs.size() && attrs[e] == ' ') ++e;
      if (startsWord && (e == attrs.size() || attrs[e] == '=')) file = true;
    }
    // The text is hashed exactly as it stands between the tags, spaces and line breaks included,
    // because the browser hashes the same bytes.
    if (!file) out += HashSource(html.substr(gt + 1, end - gt - 1));
    at = end + close.size();
  }
  return out;
}

std::string StaticFiles::PagePolicy(const StaticReply& r, std::string_view host) {
  // Error replies end here too. A 304 for a page does not: Serve sets `page` before it compares
  // tags.
  if (!r.page) return "default-src 'none'; frame-ancestors 'none'";
  // The page's WebSocket goes back to where the page came from; a Host that is
  // no plain host[:port] names nothing.
  std::string socket;
  // A space or semicolon in the host would start another source or directive in the policy, so
  // such a host adds no socket address.
  const bool plainHost = !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
  if (plainHost) socket = " ws://" + std::string(host) + " wss://" + std::string(host);
  // The hashes follow 'self' directly because each brings its own leading space; with none, the
  // directive still reads correctly.
  return "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'" + r.scriptHashes + "; style-src 'self'" +
         r.styleHashes + "; img-src 'self' data: blob:; media-src 'self' blob:; font-src 'self'; connect-src 'self'" +
         socket + "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace lf::rooms
