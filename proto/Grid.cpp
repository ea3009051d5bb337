/*
 * Converts the board between an array of ints and fixed-size big-endian bytes by shifting, so the
 * result does not depend on the machine's byte order.
 */
#include "proto/Grid.h"

namespace lf::proto {

void EncodeGrid(const GridCells& cells, uint8_t* out) {
  for (int32_t v : cells) {
    // Shifting the unsigned copy keeps the two's complement bits: -2 becomes FF FF FF FE, and
    // DecodeGrid turns that back into -2.
    const auto u = static_cast<uint32_t>(v);
    *out++ = static_cast<uint8_t>(u >> 24);
    *out++ = static_cast<uint8_t>(u >> 16);
    *out++ = static_cast<uint8_t>(u >> 8);
    *out++ = static_cast<uint8_t>(u);
  }
}

std::string EncodeGrid(const GridCells& cells) {
  std::string s(kGridBytes, '\0');
  EncodeGrid(cells, reinterpret_cast<uint8_t*>(s.data()));
  return s;
}

bool DecodeGrid(std::string_view payload, GridCells& cells) {
  if (payload.size() != kGridBytes) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(payload.data());
  for (size_t i = 0; i < cells.size(); ++i, b += 4) {
    const uint32_t u = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
    cells[i] = static_cast<int32_t>(u);
  }
  return true;
}

}  // namespace lf::proto
