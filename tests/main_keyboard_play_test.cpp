// Keyboard play through whole turns: the arrows choose a piece and a cell,
// Enter drops it through the same release as a finger's, P passes, and keys
// never reach the match while a text field has the keyboard.
#include <gtest/gtest.h>

#include "common/Const.h"
#include "main_screen/KeyboardPlay.h"
#include "main_screen/MainManager.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "platform/Input.h"
#include "platform/Node.h"
#include "tests/support/MatchProbe.h"

namespace {

using lf::Key;

KeyboardPlay* KeysOf(lf::App& app) { return app.FindOfType<KeyboardPlay>(); }

void Press(TwoCopies& tc, lf::App& app, Key k, int times = 1) {
  for (int i = 0; i < times; ++i) {
    app.input().PressKey(k);
    tc.Step();
  }
}

TEST(KeyboardPlay, ArrowsChooseAPieceAndACellEnterDropsAndPPasses) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  lf::App& a = tc.A();
  lf::App& b = tc.B();
  ClientManager* ca = ClientOf(a);
  KeyboardPlay* keys = KeysOf(a);
  ASSERT_NE(keys, nullptr);
  ASSERT_TRUE(ca->CheckNowTurn());

  // Right from the middle slot chooses slot 2; Up lifts it onto row 0, column 3.
  Press(tc, a, Key::Right);
  EXPECT_EQ(keys->Slot(), 2);
  const auto drops = probe::LegalDrops(a, 2);
  ASSERT_FALSE(drops.empty());
  const auto [row, col] = drops.front();
  Press(tc, a, Key::Up);
  ASSERT_TRUE(keys->Holding());
  HoldBlock* hb = ca->HoldBlockList()[2];
  EXPECT_TRUE(hb->HoldFlg());
  // Walk the reference cell to a legal one; the ghost agrees on the way.
  Press(tc, a, col < 3 ? Key::Left : Key::Right, col < 3 ? 3 - col : col - 3);
  Press(tc, a, Key::Up, row);
  EXPECT_EQ(keys->Row(), row);
  EXPECT_EQ(keys->Col(), col);
  EXPECT_TRUE(hb->CheckDrop().legal);
  Press(tc, a, Key::Enter);
  EXPECT_TRUE(ca->BlockSetFlg());
  EXPECT_FALSE(keys->Holding());
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_FALSE(ca->CheckNowTurn());

  // The guest passes with P; the turn comes back to the master.
  ClientManager* cb = ClientOf(b);
  ASSERT_TRUE(cb->CheckNowTurn());
  Press(tc, b, Key::P);
  ASSERT_TRUE(probe::StepUntilSettled(tc));
  EXPECT_TRUE(ca->CheckNowTurn());
  EXPECT_FALSE(cb->CheckNowTurn());

  // A drop the rules refuse (row 6) is refused the same way: nothing placed, the piece shakes.
  Press(tc, a, Key::Up);
  ASSERT_TRUE(keys->Holding());
  Press(tc, a, Key::Up, 6);
  HoldBlock* held = ca->HoldBlockList()[static_cast<size_t>(keys->Slot())];
  EXPECT_FALSE(held->CheckDrop().legal);
  Press(tc, a, Key::Enter);
  EXPECT_FALSE(ca->BlockSetFlg());
  EXPECT_TRUE(held->Shaking());
  // Down from row 0 puts a lifted piece back.
  Press(tc, a, Key::Up);
  Press(tc, a, Key::Down, 7);
  ASSERT_TRUE(keys->Holding());
  Press(tc, a, Key::Down);
  EXPECT_FALSE(keys->Holding());
  EXPECT_FALSE(held->HoldFlg());
}

TEST(KeyboardPlay, KeysDoNothingInTheOpponentsTurnOrWhileTyping) {
  TwoCopies tc;
  ASSERT_TRUE(probe::StartMatch(tc));
  lf::App& b = tc.B();  // the guest waits
  ClientManager* cb = ClientOf(b);
  ASSERT_FALSE(cb->CheckNowTurn());
  Press(tc, b, Key::Up);
  EXPECT_FALSE(KeysOf(b)->Holding());
  Press(tc, b, Key::P);
  EXPECT_TRUE(ClientOf(tc.A())->CheckNowTurn());
  // A focused text field keeps the keys to itself.
  lf::Node* n = b.NewNode("Field");
  auto* field = n->Add<lf::TextField>();
  b.input().Focus(field);
  b.input().PressKey(Key::Right);
  tc.Step();
  EXPECT_FALSE(b.input().KeyPressed(Key::Right));
  EXPECT_EQ(KeysOf(b)->Slot(), 1);
}

}  // namespace
