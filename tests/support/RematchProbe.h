// RematchProbe: reads the result view's rematch offer of a two-copy run, and
// plays a match to its result view, for the rematch tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "main_screen/RematchOffer.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "platform/Scene.h"
#include "tests/support/MatchProbe.h"
#include "tests/support/TwoCopies.h"

namespace rematch {

inline RematchOffer* OfferOf(lf::App& app) {
  MainManager* mm = MainOf(app);
  return mm && mm->VictoryView() ? mm->VictoryView()->_rematchOffer : nullptr;
}

inline bool Shown(const lf::FadeGroup* g) { return g && g->alpha >= 1.0f && g->interactable; }

inline bool ButtonsUp(lf::App& app) {
  MainManager* mm = MainOf(app);
  return mm && mm->VictoryView() && Shown(mm->VictoryView()->_buttonCanvasGroup);
}

inline std::string Status(lf::App& app) { return OfferOf(app)->_statusText->text; }

// A wins a real match; both result views then show their buttons, and (offers
// on) REMATCH once both are in the lounge.
inline void PlayToResult(TwoCopies& tc, bool offers = true, std::string* matchRoom = nullptr) {
  ASSERT_TRUE(probe::StartMatch(tc));
  if (matchRoom) *matchRoom = tc.A().rooms().CurrentRoom().value_or(lf::RoomInfo{}).name;
  ASSERT_TRUE(probe::WinMatch(tc, tc.A()));
  ASSERT_TRUE(tc.StepUntil([&] { return ButtonsUp(tc.A()) && ButtonsUp(tc.B()); }, 300));
  if (offers)
    ASSERT_TRUE(tc.StepUntil([&] { return OfferOf(tc.A())->Offerable() && OfferOf(tc.B())->Offerable(); }, 120));
}

// Both agree whose turn it is, no line check or capture is due, both clocks run.
inline bool Settled(TwoCopies& tc) {
  ClientManager* a = ClientOf(tc.A());
  ClientManager* b = ClientOf(tc.B());
  return a && b && !a->CallPending("AreaUpdateCheck") && a->TurnFlg() == b->TurnFlg() && !a->DeleteNowFlg() &&
         !b->DeleteNowFlg() && a->TimeLimitRunning() && b->TimeLimitRunning();
}

// Fifteen passes a side: a draw the referee's own count of the match gives.
inline void DrawByPasses(TwoCopies& tc) {
  ClientManager* a = nullptr;
  ClientManager* b = nullptr;
  ASSERT_TRUE(tc.StepUntilFor([&] { return (a = ClientOf(tc.A())) && (b = ClientOf(tc.B())) && a->InitFlg() &&
                                           b->InitFlg() && Settled(tc); }, 60));
  for (int turn = 0; !a->GameEndFlg() && turn < 40; ++turn) {
    ClientManager* mover = a->CheckNowTurn() ? a : b;
    mover->PassTurn();
    ASSERT_TRUE(tc.StepUntilFor([&] { return a->GameEndFlg() || (Settled(tc) && !mover->CheckNowTurn()); }, 30));
  }
  ASSERT_TRUE(tc.StepUntilFor([&] { return ButtonsUp(tc.A()) && ButtonsUp(tc.B()); }, 30));
  ASSERT_EQ(MainOf(tc.A())->VictoryView()->_victoryText->text, "Draw");
}

}  // namespace rematch
