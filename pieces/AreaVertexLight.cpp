#include "pieces/AreaVertexLight.h"
