// Templates of the board objects and hand pieces, ready to bind into
// MainManager's template fields. Each builds the node, its drawing and hit
// areas, and binds the component's template fields; sizes are board units at
// scale 1 (one cell = 0.64).
#pragma once

#include "platform/App.h"

namespace PieceTemplates {

lf::Template PlacementBlockTemplate();  // one square of a hand piece
lf::Template HoldBlockTemplate();       // a hand slot: hit area + square holder
lf::Template BlockTemplate();           // a placed block with its corner gradient and tap area
lf::Template PanelTemplate();           // a cell's ground tile, mask and flash states
lf::Template AreaVertexTemplate();      // a grid crossing
lf::Template AreaVertexLightTemplate(); // a drifting light

// Animation states of the panel template.
inline constexpr const char* kNewState = "New State";
inline constexpr const char* kPlayerTurnFlash = "PlayerTurnFlash";
inline constexpr const char* kEnemyTurnFlash = "EnemyTurnFlash";

}  // namespace PieceTemplates
