// Grid codec: any bytes either decode to an 8 x 8 grid that encodes back to the
// same 256 bytes, or are refused. Grids of other shapes are never encoded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/BoardGrid.h"
#include "net/BlockSerializer.h"
#include "tests/fuzz/support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);

  BoardGrid grid;
  const bool decoded = BlockSerializer::Deserialize(bytes, grid);
  LF_FUZZ_CHECK(decoded == (size == BlockSerializer::kBytes));
  if (decoded) {
    LF_FUZZ_CHECK(Common::IsBoardShape(grid));
    std::vector<uint8_t> again;
    LF_FUZZ_CHECK(BlockSerializer::Serialize(grid, again));
    LF_FUZZ_CHECK(again == bytes);
    // Turning twice is the identity; the other copy's view keeps the shape.
    const BoardGrid turned = Common::TurnGrid(grid);
    LF_FUZZ_CHECK(Common::IsBoardShape(turned));
    LF_FUZZ_CHECK(Common::TurnGrid(turned) == grid);
    LF_FUZZ_CHECK(turned[0][0] == grid[7][7] && turned[7][0] == grid[0][7]);
  }

  // The same bytes read as a grid of any shape: rows of lengths taken from the input.
  lf::FuzzInput in(data, size);
  BoardGrid shaped(in.Byte() % 12);
  for (auto& row : shaped) {
    row.resize(in.Byte() % 12);
    for (int& v : row) v = static_cast<int32_t>(in.U32());
  }
  std::vector<uint8_t> out{0xAB};
  const bool encoded = BlockSerializer::Serialize(shaped, out);
  LF_FUZZ_CHECK(encoded == Common::IsBoardShape(shaped));
  if (encoded) {
    LF_FUZZ_CHECK(out.size() == BlockSerializer::kBytes);
    BoardGrid back;
    LF_FUZZ_CHECK(BlockSerializer::Deserialize(out, back) && back == shaped);
  } else {
    LF_FUZZ_CHECK(out.size() == 1 && out[0] == 0xAB);  // refused means untouched
  }
  const BoardGrid odd = Common::TurnGrid(shaped);
  if (!Common::IsBoardShape(shaped)) LF_FUZZ_CHECK(odd == shaped);
  return 0;
}
