/*
 * Turns the configured proxy specs into address prefixes, tests a peer against them and takes the
 * client's address out of X-Forwarded-For. Each of the three steps normalises through Plain, so an
 * IPv4 host compares equal whether it arrives as IPv4 or mapped into IPv6. Forwarded is static and
 * never consults the list, so its caller must already know that the request came through a trusted
 * proxy.
 */
#include "server/TrustedProxies.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace lf::rooms {

namespace {

namespace ip = boost::asio::ip;

// A v4-mapped IPv6 address (a dual-stack listener's view of an IPv4 peer) as IPv4.
ip::address Plain(const ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
  return a;
}

template <size_t N>
bool SamePrefix(const std::array<unsigned char, N>& a, const std::array<unsigned char, N>& b, int bits) {
  for (size_t i = 0; i < N && bits > 0; ++i, bits -= 8) {
    // With 12 bits, the first byte is compared whole and the second under 0xF0: 16 and 31 match,
    // 32 does not. Zero bits skip the loop and match everything.
    const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool TrustedProxies::Parse(const std::vector<std::string>& specs, std::string& why) {
  // Built aside, so a bad spec leaves the previous list untouched.
  std::vector<Net> nets;
  for (const std::string& spec : specs) {
    const size_t slash = spec.find('/');
    boost::system::error_code ec;
    const ip::address base = Plain(ip::make_address(spec.substr(0, slash), ec));
    if (ec) {
      why = "--trusted-proxy \"" + spec + "\" is not an address (ADDRESS or ADDRESS/BITS)";
      return false;
    }
    const int maxBits = base.is_v4() ? 32 : 128;
    int bits = maxBits;
    if (slash != std::string::npos) {
      const char* first = spec.data() + slash + 1;
      const char* last = spec.data() + spec.size();
      const auto [end, err] = std::from_chars(first, last, bits);
      // from_chars accepts a minus sign and stops at the first non-digit, hence the range and end
      // checks: "/-1" and "/8x" are refused.
      if (err != std::errc() || end != last || first == last || bits < 0 || bits > maxBits) {
        why = "--trusted-proxy \"" + spec + "\": the prefix length must be 0 to " + std::to_string(maxBits);
        return false;
      }
    }
    nets.push_back({base, bits});
  }
  nets_ = std::move(nets);
  return true;
}

bool TrustedProxies::Contains(const ip::address& peer) const {
  const ip::address a = Plain(peer);
  return std::any_of(nets_.begin(), nets_.end(), [&](const Net& n) {
    // Families must agree first, since to_v4 and to_v6 throw on the other kind.
    if (n.base.is_v4() != a.is_v4()) return false;
    return a.is_v4() ? SamePrefix(n.base.to_v4().to_bytes(), a.to_v4().to_bytes(), n.bits)
                     : SamePrefix(n.base.to_v6().to_bytes(), a.to_v6().to_bytes(), n.bits);
  });
}

std::optional<ip::address> TrustedProxies::Forwarded(const std::vector<std::string_view>& fields, std::string& why) {
  if (fields.empty()) {
    why = "no X-Forwarded-For";
    return std::nullopt;
  }
  std::string_view last = fields.back();
  const size_t comma = last.rfind(',');
  if (comma != std::string_view::npos) last.remove_prefix(comma + 1);
  last = Trim(last);
  // An IPv6 address may come bracketed.
  if (last.size() > 2 && last.front() == '[' && last.back() == ']') last = last.substr(1, last.size() - 2);
  boost::system::error_code ec;
  const ip::address a = ip::make_address(std::string(last), ec);
  // A trailing comma, as in "a,", leaves nothing here and is refused; the earlier entry is not
  // used instead.
  if (ec || last.empty()) {
    why = "X-Forwarded-For does not end in an address";
    return std::nullopt;
  }
  return Plain(a);
}

}  // namespace lf::rooms
