// Must not compile: the room server sees nothing of the platform.
#include "platform/Log.h"
