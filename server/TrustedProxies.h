// TrustedProxies: the addresses of our own front door (--trusted-proxy), whose
// requests name the player they carry in X-Forwarded-For. Behind the door
// every socket comes from the door's address; the per-address limits (sockets,
// password guesses, rooms made) must count the player, not the door, so an
// upgrade through the door is counted under the address the door appended.
// Anyone else's X-Forwarded-For is ignored: a client cannot pick its own key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace lf::rooms {

class TrustedProxies {
 public:
  // "ADDRESS" or "ADDRESS/BITS" (IPv4 or IPv6) each; false with the reason
  // when one is malformed (nothing is kept then).
  bool Parse(const std::vector<std::string>& specs, std::string& why);
  bool Empty() const { return nets_.empty(); }
  bool Contains(const boost::asio::ip::address& a) const;

  // The client a trusted proxy names: the last address of the last
  // X-Forwarded-For field (the one the door itself appended; whatever the
  // client sent is before it). Nothing, with the reason, when there is none
  // or it is not an address.
  static std::optional<boost::asio::ip::address> Forwarded(const std::vector<std::string_view>& fields,
                                                          std::string& why);

 private:
  struct Net {
    boost::asio::ip::address base;  // IPv4 kept as IPv4; a mapped IPv6 peer is compared as IPv4
    int bits = 0;
  };
  std::vector<Net> nets_;
};

}  // namespace lf::rooms
