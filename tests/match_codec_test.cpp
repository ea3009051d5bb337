// The board grid on the wire (256 bytes, big-endian ints, row order) and the
// grid helpers every copy uses to turn the other copy's grids into its own view.
#include <gtest/gtest.h>

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "net/BlockSerializer.h"
#include "platform/App.h"
#include "platform/RoomService.h"
#include "platform/SettingsStore.h"

namespace {

// The codec is first tried on plain buffers, where each byte can be checked, and then between two
// apps that share a room. In the room a grid is encoded by the sender and decoded when the
// receiver polls, so a refusal at either end shows as a call that never arrives. The grid helpers
// are pure functions and are checked with worked values. Encode is a shortcut for grids that must
// be accepted: a refusal is noted as a failure, but the buffer is still returned.
std::vector<uint8_t> Encode(const BoardGrid& g) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(BlockSerializer::Serialize(g, out));
  return out;
}

TEST(GridCodec, EncodesBigEndianIntsInRowOrder) {
  struct Case {
    int row, col, value;
    size_t offset;
    std::array<uint8_t, 4> bytes;
  };
  // A cell starts at byte (row * 8 + col) * 4, so row 3, column 5 begins at 116. The value with
  // four different bytes shows their order, and -1 shows that the sign survives.
  const Case cases[] = {
      {0, 1, 2, 4, {0, 0, 0, 2}},
      {7, 7, 1, 252, {0, 0, 0, 1}},
      {0, 0, -1, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {3, 5, 0x01020304, (3 * 8 + 5) * 4, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    BoardGrid g = Common::MakeGrid();
    g[c.row][c.col] = c.value;
    const auto bytes = Encode(g);
    ASSERT_EQ(bytes.size(), 256u);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const bool inCell = i >= c.offset && i < c.offset + 4;
      // The bytes outside the cell must be 0, which would show a value written twice or in the
      // wrong place.
      EXPECT_EQ(bytes[i], inCell ? c.bytes[i - c.offset] : 0) << "byte " << i << " of value " << c.value;
    }
    BoardGrid back;
    ASSERT_TRUE(BlockSerializer::Deserialize(bytes, back));
    EXPECT_EQ(back, g);
  }
}

TEST(GridCodec, DecodingAnyFullBufferRoundTrips) {
  std::vector<uint8_t> bytes(256);
  // 37 is odd, so the 256 bytes are all different and two that changed places would be noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  BoardGrid g;
  ASSERT_TRUE(BlockSerializer::Deserialize(bytes, g));
  ASSERT_TRUE(Common::IsBoardShape(g));
  EXPECT_EQ(Encode(g), bytes);
}

TEST(GridCodec, RefusesWrongSizesAndShapes) {
  // A marker that has to survive: a refused buffer must leave the caller's grid as it was.
  BoardGrid untouched = {{42}};
  // 255 and 257 lie right beside the one size that is accepted, and 512 would hold two whole
  // boards.
  for (size_t n : {0u, 4u, 255u, 257u, 512u}) {
    BoardGrid g = untouched;
    EXPECT_FALSE(BlockSerializer::Deserialize(std::vector<uint8_t>(n), g)) << n << " bytes";
    EXPECT_EQ(g, untouched);
  }
  BoardGrid shortRow = Common::MakeGrid();
  shortRow[4].pop_back();
  BoardGrid sevenRows = Common::MakeGrid();
  sevenRows.pop_back();
  BoardGrid nineCols = Common::MakeGrid();
  nineCols[0].push_back(0);
  for (const BoardGrid& bad : {shortRow, sevenRows, nineCols, BoardGrid{}}) {
    std::vector<uint8_t> out = {9};
    EXPECT_FALSE(BlockSerializer::Serialize(bad, out));
    EXPECT_EQ(out, std::vector<uint8_t>{9});
  }
}

// Two services on one hub, both in one room, the codec registered on both.
struct RoomPair {
  lf::App a{lf::AppOptions{.name = "codecA", .logToStderr = false}};
  lf::App b{lf::AppOptions{.name = "codecB", .logToStderr = false}};
  std::vector<lf::Args> gotA, gotB;

  RoomPair() {
    // Both services have to be made from the same hub, otherwise each app would be in a room of
    // its own.
    auto hub = lf::MakeMemoryRoomHub();
    for (lf::App* app : {&a, &b}) {
      app->SetStore(lf::SettingsStore::OpenMemory(app->log()));
      app->SetRoomService(lf::MakeMemoryRoomService(hub, app->log()));
      BlockSerializer::Register(*app);
      app->rooms().Connect("v1.0.0");
      app->rooms().JoinOrCreateRoom("codec", lf::RoomOptions{});
      // The handler keeps a reference to this pair's own list, so a RoomPair must stay where it
      // was built.
      auto& sink = app == &a ? gotA : gotB;
      app->rooms().AddRpcTarget(1, [&sink](const std::string&, const lf::Args& args, int) { sink.push_back(args); });
    }
    a.rooms().Poll();
    b.rooms().Poll();
  }
};

TEST(GridCodec, GridsTravelAsType67AndBadPayloadsAreDropped) {
  RoomPair p;
  BoardGrid g = Common::MakeGrid();
  g[0][1] = 2;
  g[6][3] = -7;
  // The first 1 is the target number that both apps registered. The sender's handler runs inside
  // this call, the other one during its Poll.
  p.a.rooms().Rpc(1, "UpdateBlock", {g, int32_t{1}});
  p.b.rooms().Poll();
  ASSERT_EQ(p.gotA.size(), 1u);  // ran at once on the sender
  ASSERT_EQ(p.gotB.size(), 1u);
  EXPECT_EQ(std::get<lf::IntGrid>(p.gotB[0][0]), g);
  EXPECT_EQ(std::get<lf::IntGrid>(p.gotA[0][0]), g);

  // A payload that is not 256 bytes is not a grid: the call is dropped and logged.
  p.a.rooms().Rpc(1, "UpdateBlock", {lf::Custom{67, std::vector<uint8_t>(255)}, int32_t{1}});
  p.b.rooms().Poll();
  EXPECT_EQ(p.gotB.size(), 1u);
  EXPECT_TRUE(p.b.log().Contains("did not decode"));

  // A grid that is not 8 x 8 is not sent at all.
  p.a.rooms().Rpc(1, "UpdateBlock", {BoardGrid(8, std::vector<int>(7)), int32_t{1}});
  p.b.rooms().Poll();
  // The count has not gone up on the sending side either, so the refusal comes before the sender's
  // own immediate run.
  EXPECT_EQ(p.gotA.size(), 1u);
  EXPECT_EQ(p.gotB.size(), 1u);
}

TEST(BoardGridHelpers, TurningMapsCellsToTheOtherView) {
  struct Case { int r, c, tr, tc; };
  // A half turn sends (r, c) to (7 - r, 7 - c), so (3, 5) lands on (4, 2).
  for (const Case& k : {Case{0, 0, 7, 7}, Case{3, 5, 4, 2}, Case{7, 0, 0, 7}, Case{2, 6, 5, 1}}) {
    BoardGrid g = Common::MakeGrid();
    g[k.r][k.c] = 5;
    const BoardGrid t = Common::TurnGrid(g);
    EXPECT_EQ(t[k.tr][k.tc], 5);
    int sum = 0;
    for (auto& row : t) for (int v : row) sum += v;
    // Just one cell was set, so a sum of 5 shows that it was moved and not copied.
    EXPECT_EQ(sum, 5);
    EXPECT_EQ(Common::TurnGrid(t), g);
  }
  // Another shape is left alone rather than read out of bounds.
  const BoardGrid odd = {{1, 2}, {3}};
  EXPECT_EQ(Common::TurnGrid(odd), odd);
}

TEST(BoardGridHelpers, GeometryOfCellsCornersAndHandSlots) {
  auto near = [](lf::Vec3 a, float x, float y) {
    EXPECT_NEAR(a.x, x, 1e-5f);
    EXPECT_NEAR(a.y, y, 1e-5f);
  };
  const lf::Vec3 o{};
  // Cells are 0.64 wide and the board is centred on the origin: the first centre is at -3.5 * 0.64
  // = -2.24, the outer corner at -4 * 0.64 = -2.56. Corners are numbered 0 to 8, one more than the
  // cells.
  near(Common::CellCenter(0, 0, 1, o), -2.24f, -2.24f);
  near(Common::CellCenter(7, 7, 1, o), 2.24f, 2.24f);
  near(Common::GridCorner(0, 0, 1, o), -2.56f, -2.56f);
  near(Common::GridCorner(8, 8, 1, o), 2.56f, 2.56f);
  near(Common::HandSlot(0, o), -1.6f, -3.2f);
  near(Common::HandSlot(1, o), 0, -3.2f);
  near(Common::HandSlot(2, o), 1.6f, -3.2f);
  const lf::Vec3 p{1, 0, 0};
  // The scale applies to the distance from the origin, not to the origin itself: 1 - 2 * 2.24 =
  // -3.48.
  near(Common::CellCenter(0, 0, 2, p), -3.48f, -4.48f);
  near(Common::HandSlot(0, p), -0.6f, -3.2f);  // hand slots ignore the board scale
}

}  // namespace
