#include "pieces/SinglePlayManager.h"
