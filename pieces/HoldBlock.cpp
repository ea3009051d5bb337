#include "pieces/HoldBlock.h"
