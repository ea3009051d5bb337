#include "skins/PanelResourceManager.h"
