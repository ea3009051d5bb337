// Must not compile: the match and its screen are below the Title screen.
#include "title/TitleLayout.h"
