#include "pieces/TerritotyLine.h"
