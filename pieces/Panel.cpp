#include "pieces/Panel.h"
