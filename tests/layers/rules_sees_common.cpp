// Must not compile: the rules stand on nothing of ours.
#include "common/Const.h"
