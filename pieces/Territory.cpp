#include "pieces/Territory.h"
