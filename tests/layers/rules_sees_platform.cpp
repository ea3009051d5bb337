// Must not compile: the rules stand on nothing of ours.
#include "platform/Math.h"
