// The room service of the browser copy.
#pragma once

#include <memory>

#include "platform/RoomService.h"

namespace lf {
class App;
std::unique_ptr<RoomService> MakeWebRoomService(App& app);
}  // namespace lf
