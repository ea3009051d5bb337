// Whatever the other copy sends is outside input: a call with a bad grid, a
// side that is not 1 or 2 (or not the sender's), a line count outside 1 ... 16,
// a tap off the board or a card that does not split is logged and dropped
// without touching the board. The player card splits from the right.
#include <gtest/gtest.h>

#include <climits>

#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/SoundManager.h"
#include "main_screen/StartViewManager.h"
#include "main_screen/VictoryView.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "match/RoomView.h"
#include "pieces/Block.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "tests/support/MatchProbe.h"

namespace {

using Common::Const;

// Sends the master's copy of a running match one unacceptable call after another under the guest's
// actor number and checks that nothing observable moved. Filled and With build the 8 by 8 grids,
// Take copies the state into a Snapshot before and after a call, and comparing the two finds a
// change. The later tests feed player cards, first to the splitter alone and then as room events,
// where the first card that splits fixes the opponent's name and skin for the match.
BoardGrid Filled(int v) { return Common::MakeGrid(v); }
BoardGrid With(BoardGrid g, int r, int c, int v) {
  g[r][c] = v;
  return g;
}

// What a dropped call must leave alone. The defaulted comparison covers each member, so a field
// added here is checked in each case once Take fills it.
struct Snapshot {
  BoardGrid blocks, owners, flags;
  int turnFlg, turnCnt, lines, sounds;
  bool deleting, ended;
  std::string rate;
  bool operator==(const Snapshot&) const = default;
};

// The values are matched to the members by position. Neighbouring ints would swap without a
// compile error, so keep this order equal to the declaration order in Snapshot.
Snapshot Take(lf::App& app) {
  ClientManager* cm = ClientOf(app);
  return {probe::Blocks(app), probe::Owners(app), probe::Flags(app), cm->TurnFlg(), cm->TurnCnt(),
          cm->TerritoryLineNum(), MainOf(app)->SoundManager()->_audioSource->oneShotsPlayed, cm->DeleteNowFlg(),
          cm->GameEndFlg(), app.store().GetString(Const::PLAYER_RATE_KEY, "")};
}

TEST(Hostile, BadCallsFromTheOtherCopyAreLoggedAndDropped) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));

  ClientManager* a = ClientOf(tc.A());
  const int actorB = tc.B().rooms().LocalPlayer().actorNumber;
  const BoardGrid zero = Filled(0);
  const BoardGrid guestPiece = With(zero, 0, 0, Const::GUEST);
  const BoardGrid owners = Filled(Const::GUEST);
  // Both bad shapes start from a grid with a valid guest piece, so as UpdateBlock arguments only
  // their shape is wrong: 7 rows here, and a row 3 of nine cells in ragged.
  BoardGrid sevenRows = guestPiece;
  sevenRows.pop_back();
  BoardGrid ragged = guestPiece;
  ragged[3].push_back(0);

  struct Case {
    const char* what;
    const char* method;
    lf::Args args;
  };
  // Integers are written as int32_t because the type of an argument counts as well as its value: a
  // draw flag sent as int32_t 1 is refused where a bool belongs. Limits are tried right at the
  // edge, such as line counts 0 and 17 or column 8. Side 1 is the master and 2 the guest, so a
  // grid holding a 1 sent with side 2 names the right sender but carries the wrong side's block.
  const std::vector<Case> cases = {
      {"grid of 7 rows", "UpdateBlock", {sevenRows, int32_t{2}}},
      {"ragged grid", "UpdateBlock", {ragged, int32_t{2}}},
      {"cell value 3", "UpdateBlock", {With(zero, 2, 2, 3), int32_t{2}}},
      {"cell value -1", "UpdateBlock", {With(zero, 2, 2, -1), int32_t{2}}},
      {"the master's value from the guest", "UpdateBlock", {With(zero, 2, 2, 1), int32_t{2}}},
      {"side claimed is the master's", "UpdateBlock", {With(zero, 2, 2, 1), int32_t{1}}},
      {"side 0", "UpdateBlock", {zero, int32_t{0}}},
      {"side 3", "UpdateBlock", {With(zero, 2, 2, 3), int32_t{3}}},
      {"text instead of a grid", "UpdateBlock", {std::string("grid"), int32_t{2}}},
      {"missing side", "UpdateBlock", {guestPiece}},
      {"short payload", "UpdateBlock", {lf::Custom{67, std::vector<uint8_t>(100)}, int32_t{2}}},
      {"line count 0", "DeleteBlock", {zero, owners, int32_t{2}, int32_t{0}}},
      {"line count 17", "DeleteBlock", {zero, owners, int32_t{2}, int32_t{17}}},
      {"line count -5", "DeleteBlock", {zero, owners, int32_t{2}, int32_t{-5}}},
      {"cleared cell 2", "DeleteBlock", {With(zero, 0, 0, 2), owners, int32_t{2}, int32_t{1}}},
      {"owner 0", "DeleteBlock", {zero, With(owners, 4, 4, 0), int32_t{2}, int32_t{1}}},
      {"owner 3", "DeleteBlock", {zero, With(owners, 4, 4, 3), int32_t{2}, int32_t{1}}},
      {"owner grid of 7 rows", "DeleteBlock", {zero, sevenRows, int32_t{2}, int32_t{1}}},
      {"delete side 5", "DeleteBlock", {zero, owners, int32_t{5}, int32_t{1}}},
      {"delete for the master", "DeleteBlock", {zero, Filled(Const::MASTER), int32_t{1}, int32_t{8}}},
      {"tap column 8", "PlayBlockTapSound", {int32_t{2}, int32_t{8}, int32_t{0}}},
      {"tap row -1", "PlayBlockTapSound", {int32_t{2}, int32_t{0}, int32_t{-1}}},
      {"tap column INT_MIN", "PlayBlockTapSound", {int32_t{2}, int32_t{INT_MIN}, int32_t{3}}},
      {"tap side 9", "PlayBlockTapSound", {int32_t{9}, int32_t{1}, int32_t{1}}},
      {"turn change side 7", "TurnChange", {int32_t{7}}},
      {"turn change for the master", "TurnChange", {int32_t{1}}},
      {"turn change without side", "TurnChange", {}},
      {"game end side 0", "GameEnd", {int32_t{0}, false}},
      {"game end draw flag not a bool", "GameEnd", {int32_t{2}, int32_t{1}}},
      {"game start from the guest", "GameStart", {}},
      {"no such method", "DropTables", {}},
  };
  for (const Case& k : cases) {
    const Snapshot before = Take(tc.A());
    // Cleared for each case, or the "ignored" looked for below could be left from an earlier one.
    tc.A().log().ClearLines();
    // Hands the call straight to the receiving view with B's actor number, so a claim to be side 1
    // contradicts its sender.
    a->RoomView()->Deliver(k.method, k.args, actorB);
    // A few frames give a delayed effect time to show before the second snapshot.
    tc.Step(3);
    EXPECT_TRUE(Take(tc.A()) == before) << k.what;
    EXPECT_TRUE(tc.A().log().Contains("ignored")) << k.what;
  }
  // The same through the room service: a spoofed side is refused on both copies.
  tc.B().rooms().Rpc(1, "UpdateBlock", {With(zero, 2, 2, 1), int32_t{1}});
  // A call through the room service needs frames to arrive; checked at once, the empty boards
  // would prove nothing.
  tc.Step(2);
  EXPECT_EQ(probe::Blocks(tc.A()), zero);
  EXPECT_EQ(probe::Blocks(tc.B()), zero);
  // And the match still plays on.
  a->PassTurn();
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  // Read on B although A passed, which shows that calls still travel between the copies after all
  // the refusals.
  EXPECT_EQ(ClientOf(tc.B())->TurnFlg(), Const::GUEST);
}

// The last colon cuts off the skin and the one before it the rating; what remains is the name,
// colons included. So "a:b:1490:3" gives skin 3, rating "1490" and name "a:b". Fewer than two
// colons is a failure, while "::" succeeds with empty fields.
TEST(PlayerCard, SplitsFromTheRight) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    const char* rate;
    int skin;
    // Tells whether the skin text was a number, not whether such a skin exists: 99 passes, while
    // "abc", "-" and an empty text leave skin at 0 with this false.
    bool skinOk;
  };
  const Case cases[] = {
      {"player:1500:0", true, "player", "1500", 0, true},
      {"a:b:1490:3", true, "a:b", "1490", 3, true},
      {":1500:2", true, "", "1500", 2, true},
      {"x:1500:99", true, "x", "1500", 99, true},
      {"x:1500:abc", true, "x", "1500", 0, false},
      {"x:1500:", true, "x", "1500", 0, false},
      {"x:1500:-", true, "x", "1500", 0, false},
      {"::", true, "", "", 0, false},
      {"x:1500", false, "", "", 0, false},
      {"nocolon", false, "", "", 0, false},
      {":", false, "", "", 0, false},
      {"", false, "", "", 0, false},
  };
  for (const Case& k : cases) {
    ClientManager::PlayerCardFields f;
    ASSERT_EQ(ClientManager::SplitPlayerCard(k.text, f), k.ok) << k.text;
    // A refused card promises nothing about the fields, so the blanks in those table rows are
    // never compared.
    if (!k.ok) continue;
    EXPECT_EQ(f.name, k.name) << k.text;
    EXPECT_EQ(f.rate, k.rate) << k.text;
    EXPECT_EQ(f.skin, k.skin) << k.text;
    EXPECT_EQ(f.skinOk, k.skinOk) << k.text;
  }
}

// Starts from CreateMatches instead of StartMatch because the forged cards must come in before the
// guest's real one; the first card that splits is kept and later ones are dropped.
TEST(PlayerCard, BadCardsAreIgnoredAndAnUnknownSkinDrawsAsSkin0) {
  TwoCopies tc;
  ASSERT_TRUE(probe::CreateMatches(tc));
  ClientManager* a = ClientOf(tc.A());
  const int actorB = tc.B().rooms().LocalPlayer().actorNumber;
  // Before the guest's own card arrives: cards that do not split or are not text.
  a->OnRoomEvent(1, std::string("no fields here"), actorB);
  a->OnRoomEvent(1, int32_t{7}, actorB);
  EXPECT_TRUE(a->EnemyPlayerName().empty());
  lf::Animator* intro = MainOf(tc.A())->StartViewManager()->_animator;
  EXPECT_NE(intro->StateName(), "StartVSAnimation");  // no intro on a bad card
  // A card with a skin id this copy does not have is taken; it is the first that counts.
  a->OnRoomEvent(1, std::string("mal:lory:1490:99"), actorB);
  EXPECT_EQ(a->EnemyPlayerName(), "mal:lory");
  // The id is kept as sent; the fallback to a known skin shows only when a block is drawn, at the
  // end of this test.
  EXPECT_EQ(a->EnemyPanelID(), 99);
  EXPECT_EQ(intro->StateName(), "StartVSAnimation");
  a->OnRoomEvent(1, std::string("x:1500:abc"), actorB);  // a repetition: ignored
  EXPECT_EQ(a->EnemyPlayerName(), "mal:lory");
  ASSERT_TRUE(tc.StepUntilPlaying(1200));
  EXPECT_EQ(a->EnemyPlayerName(), "mal:lory");  // the real card came later and was a repetition
  EXPECT_EQ(tc.A().store().GetInt(Const::ADS_COUNT_KEY, 0), 2);

  a->PassTurn();
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  // The guest's (0, 0) in its own numbering is (7, 7) on the master's board, since each index i
  // becomes 7 - i. The master had to pass first so that it is the guest's turn.
  ClientOf(tc.B())->UpdateBlockList(With(Filled(0), 0, 0, Const::GUEST));
  tc.Step(1);
  Block* block = a->AreaList()[7][7]->Block();
  ASSERT_TRUE(block);
  EXPECT_EQ(block->_sprite->sprite, "panel_skin_0");
}

}  // namespace
