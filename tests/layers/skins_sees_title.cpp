// Must not compile: the skins are below the Title screen.
#include "title/TitleSceneManager.h"
