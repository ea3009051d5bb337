#include "pieces/Block.h"
