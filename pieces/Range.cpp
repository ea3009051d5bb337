#include "pieces/Range.h"
