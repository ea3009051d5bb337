#include "pieces/PlacementBlock.h"
