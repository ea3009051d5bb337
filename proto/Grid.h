// The board grid on the wire: MessagePack ext type 67 with a payload of exactly
// 256 bytes, 64 signed 32-bit ints most significant byte first, row 0 columns
// 0 ... 7, then row 1, and so on. The game's codec (net/BlockSerializer) and
// the server's referee both go through these two functions.
//
//   proto::GridCells cells{};  cells[row * proto::kGridCols + col] = owner;
//   std::string bytes = proto::EncodeGrid(cells);      // w.Ext(proto::kGridType, bytes)
//   if (!proto::DecodeGrid(payload, cells)) ...        // not 256 bytes: refused, cells untouched
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lf::proto {

inline constexpr int8_t kGridType = 67;
inline constexpr int kGridRows = 8;
inline constexpr int kGridCols = 8;
inline constexpr size_t kGridBytes = static_cast<size_t>(kGridRows) * kGridCols * 4;

using GridCells = std::array<int32_t, static_cast<size_t>(kGridRows) * kGridCols>;

// Writes the 256 bytes of the grid into out (exactly kGridBytes long).
void EncodeGrid(const GridCells& cells, uint8_t* out);
std::string EncodeGrid(const GridCells& cells);
// False (cells untouched) unless the payload is exactly kGridBytes.
bool DecodeGrid(std::string_view payload, GridCells& cells);

}  // namespace lf::proto
