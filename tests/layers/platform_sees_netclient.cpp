// Must not compile: the platform core does not see its network client.
#include "platform/net/NetRoomService.h"
