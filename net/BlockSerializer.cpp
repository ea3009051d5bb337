/*
 * Turns a board grid into its byte payload and back, and hands both directions to the room service
 * as one codec. Both go through a flat array of cells walked row by row with a running index, so
 * the two loops must keep the same order or boards would arrive scrambled.
 */
#include "net/BlockSerializer.h"

#include "platform/App.h"
#include "platform/RoomService.h"
#include "proto/Grid.h"

bool BlockSerializer::Serialize(const BoardGrid& grid, std::vector<uint8_t>& out) {
  // Must come first: the loops below advance i without a bound, and the flat array has room only
  // for an 8 x 8 grid.
  if (!Common::IsBoardShape(grid)) return false;
  lf::proto::GridCells cells{};
  size_t i = 0;
  for (const auto& row : grid)
    for (int v : row) cells[i++] = v;
  std::vector<uint8_t> buf(kBytes);
  lf::proto::EncodeGrid(cells, buf.data());
  out = std::move(buf);
  return true;
}

bool BlockSerializer::Deserialize(const std::vector<uint8_t>& bytes, BoardGrid& out) {
  lf::proto::GridCells cells{};
  if (!lf::proto::DecodeGrid(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), cells))
    return false;
  BoardGrid g = Common::MakeGrid();
  size_t i = 0;
  // Cell 10, for example, lands in row 1, column 2 (10 = 1 * 8 + 2).
  for (auto& row : g)
    for (int& v : row) v = cells[i++];
  out = std::move(g);
  return true;
}

void BlockSerializer::Register(lf::App& app) {
  if (!app.HasRoomService()) {
    app.log().Warn("net", "grid codec not registered: no room service");
    return;
  }
  lf::Log* log = &app.log();  // the log outlives the room service inside the App
  lf::TypeCodec codec;
  codec.encode = [log](const lf::Value& v, std::vector<uint8_t>& out) {
    const auto* g = std::get_if<lf::IntGrid>(&v);
    // A value of another type is refused without a log line.
    if (!g) return false;
    if (!Serialize(*g, out)) {
      log->Warnf("net", "grid of {} rows is not 8 x 8; not encoded", g->size());
      return false;
    }
    return true;
  };
  codec.decode = [log](const std::vector<uint8_t>& bytes, lf::Value& out) {
    BoardGrid g;
    if (!Deserialize(bytes, g)) {
      log->Warnf("net", "grid payload of {} bytes is not {}; not decoded", bytes.size(), kBytes);
      return false;
    }
    out = std::move(g);
    return true;
  };
  app.rooms().RegisterType(kTypeCode, std::move(codec));
}
