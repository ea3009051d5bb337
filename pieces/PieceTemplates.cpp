#include "pieces/PieceTemplates.h"
