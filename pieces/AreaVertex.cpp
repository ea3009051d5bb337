#include "pieces/AreaVertex.h"
