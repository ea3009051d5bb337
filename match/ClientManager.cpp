#include "match/ClientManager.h"

#include <string>

#include "match/Area.h"
#include "match/ClientManagerParts.h"
#include "match/MatchScreen.h"
#include "match/RoomView.h"
#include "net/BlockSerializer.h"
#include "pieces/AreaVertex.h"
#include "pieces/Block.h"
#include "pieces/HoldBlock.h"
#include "pieces/Panel.h"
#include "pieces/Territory.h"
#include "pieces/TerritoryLine.h"
#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"

using Common::Const;
using namespace ClientManagerParts;

// --- creation -------------------------------------------------------------------

void ClientManager::OnCreated() {
  BlockSerializer::Register(app());
  RegisterRemoteCalls();
}

void ClientManager::OnDestroyed() {
  if (_roomEventSub && app().HasRoomService()) app().rooms().RemoveEventHandler(_roomEventSub);
  _roomEventSub = 0;
}

Rules::Cells ClientManager::BoardBlocks() const {
  Rules::Cells cells{};
  if (!BoardReady()) return cells;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (::Block* b = _areaList[r][c]->Block()) cells[r][c] = static_cast<int8_t>(b->State());
  return cells;
}

Rules::Cells ClientManager::PlacementFlags() const {
  Rules::Cells cells{};
  if (!BoardReady()) return cells;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) cells[r][c] = _areaList[r][c]->PlacementFlg() ? 1 : 0;
  return cells;
}

void ClientManager::SyncRulesBoard() {
  const Rules::Cells blocks = BoardBlocks();
  _rules.Seed(_playerType == Const::MASTER ? blocks : Rules::Turn(blocks));
  _rules.SetMasterRows(_playerType == Const::MASTER ? _territoryLineNum : kRows - _territoryLineNum);
}

bool ClientManager::BoardReady() const {
  return _screen && _areaList.size() == static_cast<size_t>(kRows);
}

// --- set-up and handshake -----------------------------------------------------------

void ClientManager::Init(MatchScreen* screen) {
  if (_screen) {
    app().log().Warn(kTag, "match already built; second Init ignored");
    return;
  }
  if (!screen) {
    app().log().Error(kTag, "Init without a screen");
    return;
  }
  RegisterRemoteCalls();

  // Start from a fresh match state.
  _screen = screen;
  _gameEndFlg = false;
  _blockSetFlg = false;
  _lightCreateInterval = 300;
  _turnFlg = Const::MASTER;
  _turnCnt = 1;
  _clock.Bind(this, _screen->TimeLimitText(), [this](float max, float left) { _screen->SetTimeDial(max, left); },
              [this] { PassTurn(); });
  _player = app().HasRoomService() ? app().rooms().LocalPlayer() : lf::PlayerInfo{};
  _territoryLineNum = Rules::kStartRows;
  _rules = Rules::Match{};
  _roomMatchFlg = app().HasRoomService() && app().rooms().InRoom();

  // Listen to the room's events: player cards, the end of the intro, the end of the match.
  if (app().HasRoomService() && !_roomEventSub) {
    auto self = Self<ClientManager>();
    _roomEventSub = app().rooms().AddEventHandler([self](uint8_t code, const lf::Value& content, int sender) {
      if (ClientManager* m = self.get()) m->OnRoomEvent(code, content, sender);
    });
  }

  // The seconds label starts full, in its normal look.
  _clock.ShowStart();

  // Take a side (the room's master plays MASTER), size both territories, pick each side's particles.
  const bool master = app().HasRoomService() && app().rooms().IsMasterClient();
  _playerType = master ? Const::MASTER : Const::GUEST;
  const auto& territories = _screen->TerritoryList();
  for (size_t i = 0; i < territories.size() && i < 2; ++i) {
    if (!territories[i]) continue;
    territories[i]->Init(static_cast<int>(i) + 1, _playerType);
    territories[i]->SetSize(4);
  }
  _playerParticle = master ? _screen->ParticlePurple() : _screen->ParticleYellow();
  _enemyParticle = master ? _screen->ParticleYellow() : _screen->ParticlePurple();

  // Show the turns left and put the border line at its start.
  SetLabel(_screen->TurnLimitText(), std::to_string(Const::GAME_END_TURN));
  if (::TerritoryLine* line = _screen->TerritoryLine()) line->Init();

  // Read where the board sits on screen.
  _parentTransform = _screen->PanelParentTransform();
  if (lf::Node* world = _screen->WorldTransform()) {
    _scaleRate = world->localScale.x;
    _worldPosition = world->WorldPosition();
  }

  BuildBoard();
  DealHand();

  // Wait for both intros to end; then the master starts the match.
  _startCheckRoutine = Run(StartCheck());

  // Send this side's player card.
  RaisePlayerName();
}

void ClientManager::BuildBoard() {
  // Lay the grid crossings.
  _areaVertexList.assign(kRows + 1, {});
  for (int r = 0; r <= kRows; ++r)
    for (int c = 0; c <= kCols; ++c) {
      lf::Node* n = app().Spawn(_screen->AreaVertexTemplate(), _parentTransform,
                                Common::GridCorner(r, c, _scaleRate, _worldPosition));
      AreaVertex* v = n ? n->FindInChildren<AreaVertex>() : nullptr;
      if (v) v->Init(this);
      _areaVertexList[r].push_back(v);
    }

  // No lights run on a fresh board.
  _areaVertexLightList.clear();

  // Lay the cells and their panels; the first four rows are this side's.
  const int owners[2] = {_playerType, Const::Other(_playerType)};
  _areaList.assign(kRows, {});
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const int owner = r <= 3 ? owners[0] : owners[1];
      const lf::Vec3 at = Common::CellCenter(r, c, _scaleRate, _worldPosition);
      lf::Node* slot = app().Spawn(_screen->AreaTemplate(), _parentTransform, at);
      if (!slot) slot = app().NewNode("Area", _parentTransform);
      Area* area = slot->FindInChildren<Area>();
      if (!area) area = slot->Add<Area>();
      lf::Node* pn = app().Spawn(_screen->PanelTemplate(), slot, at);
      ::Panel* panel = pn ? pn->FindInChildren<::Panel>() : nullptr;
      if (panel) panel->StateChange(owner);
      area->Init(panel, owner, 0);
      _areaList[r].push_back(area);
    }

  // The placement area starts as the home row.
  for (Area* a : _areaList[0]) {
    a->SetPlacementFlg(true);
    if (a->Panel()) a->Panel()->SetTurn(_turnFlg == _playerType);
  }
}

void ClientManager::DealHand() {
  _holdBlockList.clear();
  for (int i = 0; i < 3; ++i) {
    lf::Node* n = app().Spawn(_screen->HoldBlockTemplate(), _screen->HoldParentTransform(),
                              Common::HandSlot(i, _worldPosition));
    HoldBlock* h = n ? n->FindInChildren<HoldBlock>() : nullptr;
    if (!h) {
      app().log().Error(kTag, "hand-piece template without a HoldBlock");
      continue;
    }
    _screen->InitHandPiece(*h);
    h->SetTurnColor();
    _holdBlockList.push_back(h);
  }
}

// --- placement area and block spawn ---------------------------------------------------

void ClientManager::UpdatePlacementArea() {
  if (!BoardReady()) return;
  const Rules::Cells area = Rules::PlacementArea(BoardBlocks(), _playerType);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      Area* a = _areaList[r][c];
      if (a->PlacementFlg() != (area[r][c] != 0)) a->SetPlacementFlg(area[r][c] != 0);
    }
}

void ClientManager::UpdateBlockList(const BoardGrid& range_list) {
  _blockSetFlg = true;
  Send("UpdateBlock", {range_list, static_cast<int32_t>(_playerType)});
}

std::string ClientManager::SpriteOf(int state) const {
  return state == _playerType ? _screen->PlayerSprite() : _screen->SkinSprite(_enemyPanelID);
}

void ClientManager::UpdateBlock(const BoardGrid& list, PLAYER_TYPE playerType) {
  if (!BoardReady() || !Common::IsBoardShape(list)) return;
  const bool local = playerType == _playerType;
  const BoardGrid grid = local ? list : Common::TurnGrid(list);
  if (playerType == _turnFlg) _turnPlacedFlg = true;
  const std::string sprite = SpriteOf(playerType);
  float s = _scaleRate;
  lf::Vec3 p = _worldPosition;
  if (lf::Node* world = _screen->WorldTransform()) {
    s = world->localScale.x;
    p = world->WorldPosition();
  }
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (grid[r][c] <= 0 || _areaList[r][c]->Block()) continue;
      lf::Node* n = app().Spawn(_screen->BlockTemplate(), _screen->PanelParentTransform(),
                                Common::CellCenter(r, c, s, p));
      ::Block* b = n ? n->FindInChildren<::Block>() : nullptr;
      if (!b) {
        app().log().Error(kTag, "block template without a Block");
        continue;
      }
      b->Init(grid[r][c], this, c, r, !local, sprite);
      _areaList[r][c]->SetBlock(b);
    }
  _events.placed.Raise({playerType, local, grid});
  if (local) {
    auto self = Self<ClientManager>();
    CallLater("AreaUpdateCheck", kAreaUpdateDelay, [self] {
      if (ClientManager* m = self.get()) m->AreaUpdateCheck();
    });
  }
}

void ClientManager::SendBlockTap(int xPos, int yPos) {
  if (_screen) _screen->PlaySound(xPos + 6);
  Send("PlayBlockTapSound", {static_cast<int32_t>(_playerType), static_cast<int32_t>(xPos), static_cast<int32_t>(yPos)});
}

void ClientManager::PlayBlockTapSound(PLAYER_TYPE playerType, int xPos, int yPos) {
  if (playerType == _playerType) return;  // played at once when tapped
  if (!BoardReady() || xPos < 0 || xPos >= kCols || yPos < 0 || yPos >= kRows) return;
  _screen->PlaySound(xPos + 6);
  if (::Block* b = _areaList[kRows - 1 - yPos][kCols - 1 - xPos]->Block()) b->StartTapAnimation();
}

// --- turn engine -------------------------------------------------------------------------

void ClientManager::TurnChange(PLAYER_TYPE playerType) {
  if (!BoardReady()) return;
  // The match is over: a late turn change must not restart the clock or end it twice.
  if (_gameEndFlg) {
    app().log().Infof(kTag, "turn change of side {} after the end of the match; ignored", static_cast<int>(playerType));
    return;
  }
  // A capture still playing out: change the turn once it has ended.
  if (_deleteNowFlg) {
    auto self = Self<ClientManager>();
    Run(DeleteWait([self, playerType] {
      if (ClientManager* m = self.get()) {
        m->UpdatePlacementArea();
        m->TurnChange(playerType);
      }
    }));
    return;
  }
  // Solo test mode: turns never change.
  if (_screen->DebugMatch()) return;
  // What the turn that ends held, the same on both copies (a repeated change for a side
  // that no longer moves leaves it alone).
  if (playerType == _turnFlg) {
    _lastTurnEmptyFlg = !_turnPlacedFlg;
    _turnPlacedFlg = false;
  }
  // The other side moves next.
  _turnFlg = Rules::Other(playerType);
  // The master ends the match once the turns are used up.
  if (_playerType == Const::MASTER && Rules::TurnLimitReached(_turnCnt)) {
    GameEndTurnCheck();
    return;
  }
  ShowTurn(playerType == _playerType);
  // Work out where the side to move may place.
  UpdatePlacementArea();
  // No piece placed yet in the new turn.
  _blockSetFlg = false;
  _events.turnChanged.Raise({_turnFlg, _turnFlg == _playerType});
}

void ClientManager::ShowTurn(bool ownTurnEnded) {
  // Resize the hand and colour it for whose turn it is.
  for (HoldBlock* h : _holdBlockList) {
    h->ScaleCheck();
    h->SetTurnColor();
  }
  // Light the panels for whose turn it is.
  const bool myTurn = _turnFlg == _playerType;
  for (auto& row : _areaList)
    for (Area* a : row)
      if (a->Panel()) a->Panel()->SetTurn(myTurn);
  // The tutorial hint goes with the first turn change, for good.
  if (lf::Node* hint = _tutorialObject.get()) {
    app().Destroy(hint);
    _tutorialObject.reset();
    app().store().SetInt(Const::TUTORIAL_1_KEY, 1);
  }
  // On this side's turn, show the hint while the tutorial is not done.
  if (myTurn) SetTutorial();
  // Hide the banner's turns-left label.
  lf::Text* changeLabel = _screen->TurnChangeLimitText();
  ShowLabel(changeLabel, false);
  // This side's turn ended: count it and show the turns left on the banner.
  if (ownTurnEnded) {
    const int showTurn = Rules::TurnsLeftAfter(_turnCnt);
    _turnCnt = _turnCnt + 1;
    lf::Text* turnLabel = _screen->TurnLimitText();
    SetLabel(turnLabel, std::to_string(showTurn));
    ShowLabel(turnLabel, false);
    ShowLabel(changeLabel, true);
    _screen->OnTurnBannerMiddle([changeLabel, showTurn] { SetLabel(changeLabel, std::to_string(showTurn)); });
  }
  // A new turn starts with the seconds label in its normal look.
  _clock.Refill();
  _clock.ResetLook();
  // Stop the old turn's clock.
  StopTimeLimitRoutine();
  // Show whose turn it is.
  _screen->ShowTurnBanner(myTurn);
  // Start the clock once the banner has gone.
  auto self = Self<ClientManager>();
  _screen->OnTurnBannerGone([self, ownTurnEnded] {
    ClientManager* m = self.get();
    if (!m) return;
    m->StopTimeLimitRoutine();
    m->_clock.Refill();
    m->StartTimeLimit();
    if (ownTurnEnded) {
      ShowLabel(m->_screen->TurnLimitText(), true);
      ShowLabel(m->_screen->TurnChangeLimitText(), false);
    }
  });
}

void ClientManager::StartTimeLimit() {
  if (_gameEndFlg) return;
  _clock.Start();
}

void ClientManager::StopTimeLimitRoutine() { _clock.Stop(); }

void ClientManager::PassTurn() {
  // Only on this side's turn.
  if (_playerType != _turnFlg) return;
  // A placed piece ends its turn by itself (line check, then the turn change);
  // a pass or time-out now would end the same turn twice.
  if (_blockSetFlg) {
    app().log().Info(kTag, "pass refused: a piece was placed in this turn");
    return;
  }
  if (_gameEndFlg || !BoardReady()) return;
  // Deal a fresh hand.
  for (HoldBlock* h : _holdBlockList) h->Reset();
  // Hand the turn over.
  Send("TurnChange", {static_cast<int32_t>(_playerType)});
}
