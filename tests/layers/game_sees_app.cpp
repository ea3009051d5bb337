// Must not compile: the game is below the app layer.
#include "app/Bot.h"
