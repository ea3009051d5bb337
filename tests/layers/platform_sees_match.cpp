// Must not compile: the platform holds no game knowledge.
#include "match/ClientManager.h"
