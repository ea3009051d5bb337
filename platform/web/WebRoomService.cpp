#include "platform/web/WebRoomService.h"

#include "platform/App.h"
#include "platform/MemoryRoomService.h"

namespace lf {

// Until the page's WebSocket client lands, the browser copy has rooms of its own only.
std::unique_ptr<RoomService> MakeWebRoomService(App& app) {
  app.log().Warn("net", "the browser copy has no room server connection yet: rooms of this page only");
  return MakeMemoryRoomService(MakeMemoryRoomHub(), app.log());
}

}  // namespace lf
