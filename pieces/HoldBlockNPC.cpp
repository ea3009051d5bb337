#include "pieces/HoldBlockNPC.h"
