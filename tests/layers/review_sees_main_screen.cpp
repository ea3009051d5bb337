// Must not compile: the Review screen stands on common/, not on the match screens.
#include "main_screen/MainManager.h"
