// The room service's wire format, as the server and its tests name it: the
// protocol library (proto/) seen from lf::rooms. The op codes, limits, reader
// and writer are in proto/Wire.h, one struct per message with its encode and
// decode in proto/Messages.h, the grid codec (type 67) in proto/Grid.h;
// docs/protocol.md is the reference.
#pragma once

#include "proto/Grid.h"
#include "proto/Messages.h"
#include "proto/Wire.h"

namespace lf::rooms {
using namespace ::lf::proto;
}  // namespace lf::rooms
