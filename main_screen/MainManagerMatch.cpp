// MainManager as the match's screen (match/MatchScreen.h): each call drives
// the view the layout bound, and does nothing where none is bound.
#include <algorithm>

#include "main_screen/DestroyEffect.h"
#include "main_screen/MainManager.h"
#include "main_screen/MoveMarks.h"
#include "main_screen/PlayerTurnImageManager.h"
#include "main_screen/PushedEffect.h"
#include "main_screen/ResultSummary.h"
#include "main_screen/SoundManager.h"
#include "main_screen/StartViewManager.h"
#include "main_screen/TimeLimitClock.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "skins/PanelResourceManager.h"

void MainManager::InitHandPiece(HoldBlock& piece) { piece.Init(this); }

// The index goes to PlayOnShot unchecked, so the range of usable sounds is that method's concern.
void MainManager::PlaySound(int index) {
  if (_soundManager) _soundManager->PlayOnShot(index);
}

void MainManager::ShowTurnBanner(bool myTurn) {
  if (_playerTurnImageManager) _playerTurnImageManager->SetTurnImage(myTurn);
}

// With no banner bound the callback is dropped, not run, so a caller that waits for it has to ask
// HasTurnBanner() first. The same holds for OnTurnBannerMiddle.
void MainManager::OnTurnBannerGone(std::function<void()> callback) {
  if (_playerTurnImageManager) _playerTurnImageManager->SetCallback(std::move(callback));
}

void MainManager::OnTurnBannerMiddle(std::function<void()> callback) {
  if (_playerTurnImageManager) _playerTurnImageManager->SetIntervalCallback(std::move(callback));
}

void MainManager::SetTimeDial(float max, float left) {
  if (_timeLimitClock) _timeLimitClock->SetClock(max, left);
}

// Both handlers keep the handle from Self() instead of a raw pointer and ask it again at each
// event, so an event that arrives when it yields null is ignored.
void MainManager::FollowMatch(::ClientManager& match) {
  auto self = Self<MainManager>();
  // The marks show the opponent's last placement and every capture.
  match.Events().placed.Subscribe([self](const MatchEvents::Placed& e) {
    MainManager* mm = self.get();
    // Local placements are skipped here, while captures below are marked for both sides.
    if (mm && mm->_moveMarks && !e.local) mm->_moveMarks->ShowLastMove(e.grid);
  });
  match.Events().captured.Subscribe([self](const MatchEvents::Captured& e) {
    MainManager* mm = self.get();
    // The two row counts may come in either order, and min and max turn them into a range whose
    // end is excluded. Going from 3 to 5 or from 5 to 3 both mark rows 3 and 4; equal counts give
    // an empty range, which ShowCapture ignores.
    if (mm && mm->_moveMarks)
      mm->_moveMarks->ShowCapture(std::min(e.rowsBefore, e.rowsAfter), std::max(e.rowsBefore, e.rowsAfter), e.local,
                                  e.lines);
  });
}

void MainManager::SpawnDestroyEffect(lf::Vec3 at, int state, float delay, const std::string& sprite) {
  lf::Node* n = app().Spawn(_destroyEffectTemplate, _panelParent, at);
  // Spawn may give no node, and the node may carry no DestroyEffect; either way nothing is
  // started. The sound and particle managers are handed on as they are, null included.
  if (::DestroyEffect* fx = n ? n->FindInChildren<::DestroyEffect>() : nullptr)
    fx->Init(state, _soundManager, delay, _particleManager, sprite);
}

void MainManager::SpawnPushedEffect(lf::Vec3 at, int state, bool localTurn) {
  lf::Node* n = app().Spawn(_pushedEffectTemplate, _panelParent, at);
  if (::PushedEffect* fx = n ? n->FindInChildren<::PushedEffect>() : nullptr) fx->Init(state, localTurn, 0);
}

std::string MainManager::PlayerSprite() const {
  return _panelResourceManager ? _panelResourceManager->GetPlayerSprite() : std::string();
}

// An empty string stands for "no panel manager bound", so callers must cope with an empty sprite
// name.
std::string MainManager::SkinSprite(int skinId) const {
  return _panelResourceManager ? _panelResourceManager->GetSprite(skinId) : std::string();
}

void MainManager::ShowIntro(const std::string& myName, const std::string& enemyName, const std::string& myRate,
                            const std::string& enemyRate, std::function<void()> onEnd) {
  // Without a start view onEnd is dropped, not run, so nothing that hangs on the end of the intro
  // will happen.
  if (!_startViewManager) return;
  // The names and ratings are filled in before the animation starts, so it does not begin with the
  // texts of an earlier state.
  _startViewManager->Init(myName, enemyName, myRate, enemyRate);
  _startViewManager->PlayAnimator(std::move(onEnd));
}

void MainManager::ShowResult(const std::string& result, const MatchSummary& summary) {
  if (!_victoryView) return;
  _victoryView->SetContent(result);
  _victoryView->SetSummary(ResultSummary{summary});
}

