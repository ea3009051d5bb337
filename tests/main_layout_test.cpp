// The looks of the Main screen that play depends on: who takes the pointer
// before, during and after the versus intro (and in the solo test mode, where
// no intro ever comes), the stacking of the board so that the cells read over
// the territories, and the banner plate that tells the two turns apart.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "main_screen/MainManager.h"
#include "main_screen/PlayerTurnImageManager.h"
#include "main_screen/StartViewManager.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "pieces/Panel.h"
#include "pieces/TerritoryLine.h"
#include "pieces/Territory.h"
#include "platform/App.h"
#include "platform/Input.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "tests/support/TwoCopies.h"

namespace {

// The node that a press at the centre of this UI node would reach.
lf::Node* HitAtUi(lf::App& app, lf::Node* n) {
  const lf::UiRect::Rect r = n->Get<lf::UiRect>()->CanvasRect();
  return app.input().HitTest(app, r.x + r.w * 0.5f, r.y + r.h * 0.5f);
}

// The node that a press on this hand piece would reach.
lf::Node* HitAtPiece(lf::App& app, HoldBlock* hb) {
  const lf::Vec3 p = hb->node().WorldPosition();
  const lf::Vec2 s = app.WorldToScreen({p.x, p.y});
  return app.input().HitTest(app, s.x, s.y);
}

lf::Image* IntroBackdrop(lf::App& app) {
  lf::Node* n = MainOf(app)->StartViewManager()->node().Find("Backdrop");
  return n ? n->Get<lf::Image>() : nullptr;
}

lf::Node* MenuNode(lf::App& app) { return &MainOf(app)->_menuButton->node(); }

TEST(MainLayout, TheIntroDimsOnlyWhileItPlaysAndHoldsTheBoardUntilTheMatchBegins) {
  TwoCopiesOptions o;
  o.startB = false;
  TwoCopies tc(o);
  lf::App& a = tc.A();
  tc.Step(30);
  // Matchmaking: nothing dims the screen and the menu answers.
  ASSERT_NE(IntroBackdrop(a), nullptr);
  EXPECT_EQ(IntroBackdrop(a)->color.a, 0.0f);
  EXPECT_EQ(HitAtUi(a, MenuNode(a)), MenuNode(a));

  tc.StartB();
  ASSERT_TRUE(tc.StepUntilMatchCreated());
  // The guest waits for the master's card (sent again once the master's intro
  // is over): its board is built and clear, but not yet within reach.
  lf::App& b = tc.B();
  ASSERT_FALSE(MainOf(b)->StartViewManager()->_animator->IsState(StartViewManager::kIntroState));
  EXPECT_EQ(IntroBackdrop(b)->color.a, 0.0f);
  lf::Node* early = HitAtPiece(b, ClientOf(b)->HoldBlockList().at(0));
  EXPECT_TRUE(early == nullptr || early->Get<HoldBlock>() == nullptr) << "the hand answered before the match began";
  lf::Animator* intro = MainOf(a)->StartViewManager()->_animator;
  ASSERT_TRUE(tc.StepUntil(
      [&] { return intro->IsState(StartViewManager::kIntroState) && intro->NormalizedTime() > 0.3f; }, 300));
  ASSERT_LT(intro->NormalizedTime(), 1.0f);
  // The intro: dimmed, the hand out of reach, the menu still in reach.
  EXPECT_GT(IntroBackdrop(a)->color.a, 0.5f);
  HoldBlock* piece = ClientOf(a)->HoldBlockList().at(0);
  lf::Node* hit = HitAtPiece(a, piece);
  EXPECT_TRUE(hit == nullptr || hit->Get<HoldBlock>() == nullptr) << "a press on the hand went through the intro";
  EXPECT_EQ(HitAtUi(a, MenuNode(a)), MenuNode(a));

  ASSERT_TRUE(tc.StepUntilPlaying());
  EXPECT_EQ(HitAtPiece(a, piece), &piece->node());
}

TEST(MainLayout, TheSoloTestModeShowsAnUndimmedBoard) {
  TwoCopiesOptions o;
  o.startB = false;
  o.debugA = true;
  TwoCopies tc(o);
  lf::App& a = tc.A();
  ASSERT_TRUE(tc.StepUntil([&] { return MainOf(a)->GameCreated(); }, 300));
  tc.Step(120);  // no card ever comes, so no intro either
  EXPECT_EQ(IntroBackdrop(a)->color.a, 0.0f);
  EXPECT_EQ(HitAtUi(a, MenuNode(a)), MenuNode(a));
  // Solo play means placing pieces: the unplayed intro does not hold the hand.
  HoldBlock* piece = ClientOf(a)->HoldBlockList().at(0);
  EXPECT_EQ(HitAtPiece(a, piece), &piece->node());
}

TEST(MainLayout, TheCellsDrawOverAnOpaquePlateThatHidesTheTerritoriesUnderThem) {
  TwoCopies tc;
  ASSERT_TRUE(tc.StepUntilMatchCreated());
  MainManager* mm = MainOf(tc.A());
  ClientManager* cm = ClientOf(tc.A());
  lf::Node* plateNode = mm->WorldTransform()->Find("BoardPlate");
  ASSERT_NE(plateNode, nullptr);
  const lf::SpriteRenderer* plate = plateNode->Get<lf::SpriteRenderer>();
  // Any light let through would carry the territories' tint (far above 1) onto the cells.
  EXPECT_EQ(plate->color.a, 1.0f);
  EXPECT_FALSE(plate->sprite.empty());
  // It covers every cell.
  const lf::Vec3 c = plateNode->WorldPosition();
  const float s = mm->WorldTransform()->localScale.x;
  for (int r : {0, 7})
    for (int col : {0, 7}) {
      const lf::Vec2 cell = CellCenterWorld(tc.A(), r, col);
      EXPECT_LE(std::abs(cell.x - c.x) + 0.32f * s, plate->size.x * 0.5f * s + 1e-4f);
      EXPECT_LE(std::abs(cell.y - c.y) + 0.32f * s, plate->size.y * 0.5f * s + 1e-4f);
    }

  for (Territory* t : mm->TerritoryList()) EXPECT_LT(t->_sprite->sortingOrder, plate->sortingOrder);
  for (lf::ParticleSystem* ps : {mm->ParticlePurple(), mm->ParticleYellow()})
    EXPECT_LT(ps->sortingOrder, plate->sortingOrder);
  ::Panel* panel = cm->AreaList()[0][0]->Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_LT(plate->sortingOrder, panel->_sprite->sortingOrder);
  EXPECT_LT(panel->_sprite->sortingOrder, panel->PlacementMask()->sortingOrder);
  EXPECT_LT(panel->PlacementMask()->sortingOrder, mm->TerritoryLine()->_lineSprite->sortingOrder);
}

TEST(MainLayout, TheBannerPlateTellsTheTwoTurnsApart) {
  TwoCopies tc;
  ASSERT_TRUE(tc.StepUntilPlaying());
  auto plate = [](lf::App& app) {
    lf::Node* n = MainOf(app)->PlayerTurnImageManager()->node().Find("TurnGlow");
    return n ? n->Get<lf::Image>()->color : lf::Color{};
  };
  const lf::Color ownTurn = plate(tc.A());  // the master moves first
  const lf::Color otherTurn = plate(tc.B());
  EXPECT_EQ(ownTurn.a, 1.0f);
  EXPECT_EQ(otherTurn.a, 1.0f);
  EXPECT_NE(ownTurn, otherTurn);

  ClientOf(tc.A())->PassTurn();
  ASSERT_TRUE(tc.StepUntil([&] { return plate(tc.A()) == otherTurn && plate(tc.B()) == ownTurn; }, 240))
      << "the plates did not swap with the turn";
}

}  // namespace
