// Must compile: the probed libraries, each seen from below as its users see
// it (the probes that must fail are these same libraries reaching one layer up).
#include "base/JsonText.h"
#include "common/Const.h"
#include "common/LocalText.h"
#include "match/ClientManager.h"
#include "platform/Math.h"
#include "review/ReviewManager.h"
#include "rules/Board.h"
#include "server/Protocol.h"
#include "skins/SkinViewManager.h"
