// BlockSerializer: the wire codec of a BoardGrid. A grid travels as exactly 256
// bytes: 64 signed 32-bit ints, most significant byte first, row 0 columns
// 0 ... 7, then row 1, and so on (proto/Grid.h, which the server's referee
// reads too). Registered with the room service under custom type code 67 so
// that grids can be arguments of remote calls.
//
//   BlockSerializer::Register(app);   // once, before any grid is sent
//
// Anything else fails cleanly: a grid that is not 8 x 8 is not encoded, a
// payload that is not exactly 256 bytes is not decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "common/BoardGrid.h"
#include "proto/Grid.h"

namespace lf {
class App;
}

class BlockSerializer {
 public:
  static constexpr int width = lf::proto::kGridCols;
  static constexpr int height = lf::proto::kGridRows;
  static constexpr uint8_t kTypeCode = static_cast<uint8_t>(lf::proto::kGridType);
  static constexpr size_t kBytes = lf::proto::kGridBytes;

  // Writes a fresh 256-byte buffer; false (out untouched) when the grid is not 8 x 8.
  static bool Serialize(const BoardGrid& grid, std::vector<uint8_t>& out);
  // Builds a new 8 x 8 grid; false (out untouched) unless the payload is exactly 256 bytes.
  static bool Deserialize(const std::vector<uint8_t>& bytes, BoardGrid& out);
  // Registers the codec on the app's room service (logged and skipped when it has none).
  static void Register(lf::App& app);
};
