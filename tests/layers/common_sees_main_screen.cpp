// Must not compile: common/ is below the game folders.
#include "main_screen/MainManager.h"
