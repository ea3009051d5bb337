#include "pieces/PieceCatalogue.h"
