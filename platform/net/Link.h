// A connection of the room-service client to linefront-rooms, and what makes
// them: NetRoomService speaks the protocol over a Link and never sees the
// transport. The desktop's links are Beast WebSockets on an io_context the
// client polls (BeastLinks.cpp, WsLink.h); the browser's are the page's own
// WebSocket (platform/web/WebLinks.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/NetRoomService.h"

namespace lf {
class Log;
}

namespace lf::netdetail {

// Everything a link reports, from inside LinkFactory::Poll().
class LinkOwner {
 public:
  virtual ~LinkOwner() = default;
  virtual void OnLinkOpen() = 0;
  virtual void OnLinkMessage(const uint8_t* data, size_t size) = 0;
  // refused: nobody listens there (connection refused), so hosting may help.
  // closeCode: the server's WebSocket close code; 0 when the connection just
  // went (reset, end of stream, a time-out). httpStatus: what the upgrade was
  // answered with instead of 101 (a door with no node up says 503); 0 when
  // there was no answer, or the link cannot see it (a browser's).
  virtual void OnLinkDown(const std::string& reason, bool refused, bool wasOpen, int closeCode, int httpStatus) = 0;
};

class Link {
 public:
  virtual ~Link() = default;
  virtual void Start() = 0;
  virtual void Send(std::string message) = 0;
  virtual void Close() = 0;  // a normal close; no report follows once detached
  virtual void Abort() = 0;
  void Detach() { owner_ = nullptr; }

 protected:
  LinkOwner* owner_ = nullptr;
};

class LinkFactory {
 public:
  virtual ~LinkFactory() = default;
  // A link to url, not yet started.
  virtual std::shared_ptr<Link> Make(LinkOwner* owner, const ServerUrl& url, const NetOptions& opts) = 0;
  // Runs what the links have ready (reports to their owners) without blocking.
  virtual void Poll() = 0;
  // Starts the room server in this process on url's address; false where that cannot be.
  virtual bool HostLocally(const ServerUrl& /*url*/) { return false; }
};

std::unique_ptr<LinkFactory> MakeLinkFactory(Log& log);

}  // namespace lf::netdetail
