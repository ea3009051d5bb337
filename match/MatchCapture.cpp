// The match controller's line clearing and row capture: the line check after
// a placement, the cleared blocks' effects, the line-count banner, the
// push-back of the loser's blocks, the captured panels and the territories;
// and the lights that run along the grid.
#include <functional>
#include <string>

#include "match/Area.h"
#include "match/ClientManager.h"
#include "match/ClientManagerParts.h"
#include "match/MatchScreen.h"
#include "pieces/AreaVertexLight.h"
#include "pieces/Block.h"
#include "pieces/Panel.h"
#include "pieces/Territory.h"
#include "pieces/TerritoryLine.h"
#include "platform/App.h"
#include "platform/Scene.h"

using Common::Const;
using namespace ClientManagerParts;

void ClientManager::OnFrame() {
  if (!_initFlg) return;
  if (_lightCreateInterval >= 180) {
    CreateGridLight();
    _lightCreateInterval = app().random().Range(0, 240);
  }
  _lightCreateInterval += 1;
}

void ClientManager::CreateGridLight() {
  const int k = app().random().Range(0, 2);
  const float v = app().random().Range(-3.5f, 3.5f);
  const lf::Vec3 at{(static_cast<float>(k) * 10 - 5) * _scaleRate + _worldPosition.x, v * _scaleRate + _worldPosition.y,
                    _worldPosition.z};
  lf::Node* n = app().Spawn(_screen->AreaVertexLightTemplate(), _parentTransform, at);
  AreaVertexLight* light = n ? n->FindInChildren<AreaVertexLight>() : nullptr;
  if (!light) return;
  light->Init(this);
  _areaVertexLightList.push_back(light);
}

// --- line clearing and row capture ------------------------------------------------------

void ClientManager::AreaUpdateCheck() {
  if (!BoardReady()) return;
  BoardGrid clear = Common::MakeGrid();
  const int n = CheckLineDeleteNum(clear);
  if (n <= 0) {
    Send("TurnChange", {static_cast<int32_t>(_playerType)});
    return;
  }
  Rules::Cells owners{};
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      ::Panel* panel = _areaList[r][c]->Panel();
      owners[r][c] = static_cast<int8_t>(panel ? panel->State() : 0);
    }
  const BoardGrid captured = GridOf(Rules::CaptureOwners(owners, _playerType, n));
  Send("DeleteBlock", {clear, captured, static_cast<int32_t>(_playerType), static_cast<int32_t>(n)});
}

void ClientManager::DestroyWithEffect(int row, int col, float delay) {
  Area* area = _areaList[row][col];
  ::Block* b = area->Block();
  if (!b) return;
  const lf::Vec3 at = b->node().WorldPosition();
  _screen->SpawnDestroyEffect(at, b->State(), delay, SpriteOf(b->State()));
  app().Destroy(&b->node());
  area->SetBlock(nullptr);
}

int ClientManager::CheckLineDeleteNum(BoardGrid& deleteList) {
  if (!BoardReady() || !Common::IsBoardShape(deleteList)) return 0;
  Rules::Cells clear{};
  const int lines = Rules::FullLines(BoardBlocks(), clear);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (clear[r][c]) deleteList[r][c] = 1;
  int first = -1;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (deleteList[r][c] != 1) continue;
      if (first < 0) first = r + c;
      DestroyWithEffect(r, c, static_cast<float>(r + c - first) * 0.1f);
    }
  return lines;
}

void ClientManager::DeleteBlock(const BoardGrid& list, const BoardGrid& panelList, PLAYER_TYPE playerType,
                                int lineCnt) {
  if (!BoardReady() || !Common::IsBoardShape(list) || !Common::IsBoardShape(panelList)) return;
  // Hold turn changes until the capture has played out.
  _deleteNowFlg = true;
  // Move the border by the captured rows (the other copy's grids turned to this side's view) and mark them.
  const bool local = playerType == _playerType;
  BoardGrid cleared = list;
  BoardGrid owners = panelList;
  const int rowsBefore = _territoryLineNum;
  if (!local) {
    cleared = Common::TurnGrid(list);
    owners = Common::TurnGrid(panelList);
  }
  _territoryLineNum = Rules::RowsAfterCapture(_territoryLineNum, lineCnt, local);
  _events.cleared.Raise({playerType, local, lineCnt, cleared});
  _events.captured.Raise({local, lineCnt, rowsBefore, _territoryLineNum});
  // Clear the full lines' blocks, one diagonal after another.
  int x = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (cleared[r][c] <= 0 || !_areaList[r][c]->Block()) continue;
      DestroyWithEffect(r, c, static_cast<float>(r + c) * 0.1f);
      x = r + c;
    }
  // Push the loser's blocks back once the last cleared block has gone.
  Run(MoveBlock(owners, playerType, lineCnt, static_cast<float>(x) * 0.1f + kMoveBlockWait));
  // Burst the clearing side's particles for two seconds.
  if (lf::ParticleSystem* ps = local ? _playerParticle : _enemyParticle) {
    ps->emissionRate = 100;
    // The burst's speeds spread between 1 and 25.
    ps->startSpeedMin = 1;
    ps->startSpeed = 25;
    ps->startSize = 5;
  }
  auto self = Self<ClientManager>();
  CallLater("ResetParticle", 2.0f, [self] {
    if (ClientManager* m = self.get()) m->ResetParticle();
  });
  // Show the line count: one line at once, several counted up.
  if (lineCnt < 2) {
    _screen->PlaySound(4);
    if (lf::Animator* a = _screen->LineDestroyAnimator()) a->Play("LineMatchEffectParent_MatchLine");
    SetLabel(_screen->DestroyLineNumText(), std::to_string(lineCnt));
  } else {
    Run(LineDestroyAnimationMultiple(lineCnt));
  }
}

void ClientManager::ResetParticle() {
  for (lf::ParticleSystem* ps : {_enemyParticle, _playerParticle}) {
    if (!ps) continue;
    ps->emissionRate = 2;
    ps->startSpeedMin = -1;
    ps->startSpeed = 0.8f;
    ps->startSize = 1;
  }
}

lf::Routine ClientManager::LineDestroyAnimationMultiple(int lineCnt) {
  lf::Animator* anim = _screen->LineDestroyAnimator();
  lf::Text* label = _screen->DestroyLineNumText();
  int i = 1;
  do {
    if (anim) anim->Play("LineMatchEffectParent_MatchLineNext");
    SetLabel(label, std::to_string(i));
    _screen->PlaySound(4);
    co_await lf::NextFrame{};
    while (anim && anim->NormalizedTime() < 1) co_await lf::NextFrame{};
    i = i + 1;
  } while (i < lineCnt);
  if (anim) anim->Play("LineMatchEffectParent_MatchLineMultiple");
  SetLabel(label, std::to_string(lineCnt));
}

lf::Routine ClientManager::MoveBlock(BoardGrid panelList, PLAYER_TYPE playerType, int lineCnt, float waitTime) {
  // Wait for the clearing effects.
  co_await lf::Seconds{waitTime};
  // Push the loser's blocks back; rows counted from the loser's own edge.
  const bool loserCopy = playerType != _playerType;
  auto rowOf = [loserCopy](int v) { return loserCopy ? v : kRows - 1 - v; };
  // The loser's rows are the ones its panels still show (owners change in step 4).
  int loserRows = 0;
  while (loserRows < kRows) {
    ::Panel* rowPanel = _areaList[rowOf(loserRows)][0]->Panel();
    if (rowPanel && rowPanel->State() == playerType) break;
    ++loserRows;
  }
  Rules::Cells view{};
  for (int v = 0; v < kRows; ++v)
    for (int c = 0; c < kCols; ++c)
      if (::Block* b = _areaList[rowOf(v)][c]->Block()) view[v][c] = static_cast<int8_t>(b->State());
  lf::Ref<::Block> last;
  for (const Rules::Push& push : Rules::PushBack(view, loserRows, lineCnt)) {
    const int r = rowOf(push.fromRow);
    const int c = push.col;
    ::Block* b = _areaList[r][c]->Block();
    if (!b) continue;
    if (push.toRow >= 0) {
      const int tr = rowOf(push.toRow);
      Area* target = _areaList[tr][c];
      target->SetBlock(b);
      const lf::Vec3 to = target->Panel() ? target->Panel()->node().WorldPosition() : target->node().WorldPosition();
      b->Move(to, c, tr, false);
      last = b->Self<::Block>();
    } else {
      _screen->SpawnPushedEffect(b->node().WorldPosition(), b->State(), playerType == _playerType);
      app().Destroy(&b->node());
    }
    _areaList[r][c]->SetBlock(nullptr);
  }
  // Let the moves start before the owners change.
  co_await lf::NextFrame{};
  // Hand the captured panels over and resize the territories.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      ::Panel* panel = _areaList[r][c]->Panel();
      if (panel && panel->State() != panelList[r][c]) panel->StateChange(panelList[r][c]);
    }
  UpdateTerritory();
  // Wait for the territory and the last pushed block to settle.
  const auto& territories = _screen->TerritoryList();
  Territory* first = territories.empty() ? nullptr : territories[0];
  while ((first && first->MoveFlg()) || (last && last->MoveFlg())) co_await lf::NextFrame{};
  co_await lf::Seconds{1.0f};
  // The capture is over: turn changes may run.
  _deleteNowFlg = false;
  // All rows held: this side wins.
  if (Rules::HoldsAllRows(_territoryLineNum)) {
    _gameEndFlg = true;
    Send("GameEnd", {static_cast<int32_t>(_playerType), false});
  }
  // Otherwise the clearing side ends its turn.
  if (playerType == _playerType && !_gameEndFlg) Send("TurnChange", {static_cast<int32_t>(_playerType)});
}

void ClientManager::UpdateTerritory() {
  const auto& territories = _screen->TerritoryList();
  const size_t own = _playerType == Const::MASTER ? 0 : 1;
  if (territories.size() >= 2) {
    if (territories[own]) territories[own]->ChangeSize(_territoryLineNum);
    if (territories[1 - own]) territories[1 - own]->ChangeSize(kRows - _territoryLineNum);
  }
  if (::TerritoryLine* line = _screen->TerritoryLine()) line->SetPos(_territoryLineNum);
}

lf::Routine ClientManager::DeleteWait(std::function<void()> callback) {
  while (_deleteNowFlg) co_await lf::NextFrame{};
  callback();
}
