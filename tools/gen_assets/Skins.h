// The panel skins' faces: each skin is a bevelled tile with its own motif
// pressed into the face (skin 0 is plain), e.g.
//   gen::Render(128, 128, [](float x, float y) { return gen::BevelTile(x, y, 128, 8); });
#pragma once

#include "Draw.h"

namespace gen {

// Ink coverage (0 ... 1) of skin `id`'s motif at face coordinates u, v in [0, 1].
float Motif(int id, float u, float v);
// The tile's colour at pixel px, py of a size x size tile with this motif.
Rgba BevelTile(float px, float py, float size, int motif);

}  // namespace gen
