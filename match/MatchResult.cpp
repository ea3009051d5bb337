// The match controller's end: the result at the turn limit, the count of a
// finished match (the rating, a gacha point, or the computer level's record),
// the result view and what it explains, and the test win.
#include <string>

#include "common/GameSettings.h"
#include "common/Rating.h"
#include "match/ClientManager.h"
#include "match/ClientManagerParts.h"
#include "match/MatchScreen.h"
#include "match/MatchSummary.h"
#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"

using Common::Const;
using namespace ClientManagerParts;

void ClientManager::GameEndTurnCheck() {
  const Rules::Result result = Rules::TurnLimitResult(_territoryLineNum);
  Send("GameEnd", {static_cast<int32_t>(result.winner), result.draw});
}

// --- game end ------------------------------------------------------------------------------

void ClientManager::GameEnd(PLAYER_TYPE playerType, bool drawFlg) {
  if (!BoardReady()) return;
  // A second end (a test win crossing a capture's end) must not count the result twice.
  if (_resultFlg) {
    app().log().Info(kTag, "second game end ignored");
    return;
  }
  _resultFlg = true;
  // No more turns.
  _gameEndFlg = true;
  // A draw unless someone won; the rating is read before it changes.
  std::string result = "Draw";
  const int rateBefore = Common::Rating::Read(app().store(), app().log());
  // Count the result: the computer's level record, else the rating and a gacha point for a win.
  const bool computer = _screen->ComputerMatch();
  if (!drawFlg && computer) {
    // Against the computer: its record of the level, and nothing else.
    const bool win = playerType == _playerType;
    _screen->PlaySound(win ? 2 : 3);
    Common::GameSettings::AddComputerResult(app().store(), app().log(), _screen->ComputerLevel(), win);
    result = win ? "Win" : "Lose";
  } else if (!drawFlg) {
    lf::SettingsStore& store = app().store();
    const bool win = playerType == _playerType;
    _screen->PlaySound(win ? 2 : 3);
    store.Batch([&] {
      Common::Rating::Change(store, app().log(), win ? Common::Rating::kStep : -Common::Rating::kStep);
      if (win) store.SetInt(Const::PANEL_GACHA_POINT, store.GetInt(Const::PANEL_GACHA_POINT, 0) + 1);
    });
    result = win ? "Win" : "Lose";
  }
  // Fill the result view.
  _screen->ShowResult(result, Summary(rateBefore, !drawFlg && !computer && playerType == _playerType));
  // Play the end banner.
  if (lf::Animator* a = _screen->GameEndAnimator()) a->Play("VictoryText_GameEnd");
  // Stop the clock.
  StopTimeLimitRoutine();
  // Tell the other copy this copy has shown the end.
  Raise(EEventType::EndGame, std::string());
  _events.ended.Raise({playerType, drawFlg, result});
}

MatchSummary ClientManager::Summary(int rateBefore, bool won) const {
  MatchSummary s;
  s.ownRows = _territoryLineNum;
  s.enemyRows = kRows - _territoryLineNum;
  s.rateBefore = rateBefore;
  s.rateAfter = Common::Rating::Read(app().store(), app().log());
  s.gachaPoints = won ? 1 : 0;
  using R = MatchSummary::EEndReason;
  s.reason = _territoryLineNum == kRows || _territoryLineNum == 0 ? R::EightRows
             : _lastTurnEmptyFlg                                 ? R::TimeOut
                                                                 : R::TurnsUsedUp;
  return s;
}

void ClientManager::TestWin() {
  if (!BoardReady()) return;
  _gameEndFlg = true;
  Send("GameEnd", {static_cast<int32_t>(_playerType), false});
}

