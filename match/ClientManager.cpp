/*
 * Runs one copy's side of a match, from building the board to counting the result. Moves go out
 * through Send, come back to this copy as well, and the handlers check them against _rules before
 * applying them. A placed piece leads to UpdateBlock and then AreaUpdateCheck, which sends either
 * TurnChange or DeleteBlock; after a capture, MoveBlock passes the turn or ends the match. Each
 * copy counts rows from its own edge, so grids from the other side are turned before use. Init
 * must have built the board before any of this can happen.
 */
#include "match/ClientManager.h"

#include <algorithm>
#include <cmath>

#include "common/GameSettings.h"
#include "common/Rating.h"
#include "main_screen/MoveMarks.h"
#include "main_screen/ResultSummary.h"
#include "main_screen/DestroyEffect.h"
#include "main_screen/DestroyParticleManager.h"
#include "main_screen/MainManager.h"
#include "main_screen/PlayerTurnImageManager.h"
#include "main_screen/PushedEffect.h"
#include "main_screen/SoundManager.h"
#include "main_screen/StartViewManager.h"
#include "main_screen/TimeLimitClock.h"
#include "main_screen/VictoryView.h"
#include "match/Area.h"
#include "match/RoomView.h"
#include "net/BlockSerializer.h"
#include "pieces/AreaVertex.h"
#include "pieces/AreaVertexLight.h"
#include "pieces/Block.h"
#include "pieces/HoldBlock.h"
#include "pieces/Panel.h"
#include "pieces/Territory.h"
#include "pieces/TerritotyLine.h"
#include "skins/PanelResourceManager.h"
#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"

using Common::Const;

namespace {

constexpr const char* kTag = "match";
constexpr int kRows = Const::NUM_HEIGHT;
constexpr int kCols = Const::NUM_WIDTH;

// Normal look of the seconds label; a turn's last ten seconds move it to the centre.
constexpr float kTimeFontSize = 56;
constexpr lf::Vec2 kTimeAnchor{0.5f, 1};
constexpr lf::Vec2 kTimePosition{5, -60};
constexpr lf::Vec2 kWarnAnchor{0.5f, 0.5f};
constexpr lf::Vec2 kWarnPosition{0, -30};
constexpr float kWarnAlpha = 0.7f;
constexpr float kWarnSeconds = 10;

// A grid argument: decoded by the codec, or still raw bytes where no codec was registered.
bool GridArg(const lf::Value& v, BoardGrid& out) {
  if (const auto* g = std::get_if<lf::IntGrid>(&v)) {
    out = *g;
    return true;
  }
  if (const auto* c = std::get_if<lf::Custom>(&v); c && c->code == BlockSerializer::kTypeCode)
    return BlockSerializer::Deserialize(c->bytes, out);
  return false;
}

// Accepts only an int32_t and converts nothing, so a bool or a wider number fails and out keeps
// its value. This is why the senders below cast sides and counts to int32_t.
bool IntArg(const lf::Value& v, int& out) {
  if (const auto* i = std::get_if<int32_t>(&v)) {
    out = *i;
    return true;
  }
  return false;
}

bool BoolArg(const lf::Value& v, bool& out) {
  if (const auto* b = std::get_if<bool>(&v)) {
    out = *b;
    return true;
  }
  return false;
}

// A grid whose cells were checked to lie within a small range.
Rules::Cells CellsOf(const BoardGrid& g) {
  // The cast to int8_t keeps only the low byte: a cell of 257 would arrive as 1. The range has to
  // be tested on the wide grid, before this conversion.
  Rules::Cells out{};
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) out[r][c] = static_cast<int8_t>(g[r][c]);
  return out;
}

BoardGrid GridOf(const Rules::Cells& g) {
  BoardGrid out = Common::MakeGrid();
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) out[r][c] = g[r][c];
  return out;
}

void SetLabel(lf::Text* t, const std::string& s) {
  if (t) t->text = s;
}

void ShowLabel(lf::Text* t, bool on) {
  if (t) t->node().Activate(on);
}

}  // namespace

// --- creation -------------------------------------------------------------------

void ClientManager::OnCreated() {
  BlockSerializer::Register(app());
  // Does nothing while _roomView is unset; Init calls it again to cover that case.
  RegisterRemoteCalls();
}

// Zero in _roomEventSub means "not subscribed". Clearing it after removal lets the test in Init
// work the same way for a fresh subscription.
void ClientManager::OnDestroyed() {
  if (_roomEventSub && app().HasRoomService()) app().rooms().RemoveEventHandler(_roomEventSub);
  _roomEventSub = 0;
}

// Adds the handlers once; the flag keeps a second call from adding them twice, which would apply
// each move twice. The handlers hold a Self reference and look it up on each call, because a call
// can arrive when this object is gone. Cheap argument checks come first, then BoardReady, and the
// rules last.
void ClientManager::RegisterRemoteCalls() {
  if (_rpcRegistered || !_roomView) return;
  _rpcRegistered = true;
  auto self = Self<ClientManager>();
  // Everything that arrives is checked here, before it reaches the rules: the
  // other copy is outside input. The side a call names must be its sender's.
  auto bad = [self](const RoomView::Call& c, const char* why) {
    if (ClientManager* m = self.get())
      m->app().log().Warnf(kTag, "remote call {} from actor {} ignored: {}", c.method, c.sender, why);
  };
  // Uses m without a null test, so a handler may call this only after its own test of self.get().
  // An own call gives this copy's side, any other call the opposite side.
  auto senderSide = [self](const RoomView::Call& c) {
    ClientManager* m = self.get();
    return c.fromSelf ? m->PlayerTypeint() : static_cast<int>(Const::Other(m->PlayerTypeint()));
  };

  // Carries no arguments to check. The master test compares two facts: on the master's copy the
  // call must be its own, on the guest's copy it must come from the other side. They agree in both
  // copies only when the master sent it.
  _roomView->AddHandler("GameStart", [self, bad, senderSide](const RoomView::Call& c) {
    ClientManager* m = self.get();
    if (!m) return;
    if (!m->BoardReady()) return bad(c, "no match yet");
    // Only the master starts the match.
    if (c.fromSelf != (m->_playerType == Const::MASTER)) return bad(c, "not sent by the master");
    if (m->_gameStartFlg) return bad(c, "the match has started already");
    // The _rules call is an argument, so it runs before Judge does, even where Judge then lets the
    // call pass whatever the answer was.
    if (!m->Judge("GameStart", c.fromSelf, m->_rules.Start(senderSide(c)))) return;
    m->GameStart();
  });

  // The grid is in the sender's view and holds 0 or the sender's side number. A side that does not
  // match the sender is refused, so one copy cannot place pieces for the other.
  _roomView->AddHandler("UpdateBlock", [self, bad, senderSide](const RoomView::Call& c) {
    ClientManager* m = self.get();
    if (!m) return;
    BoardGrid grid;
    int side = 0;
    if (c.args.size() != 2 || !GridArg(c.args[0], grid) || !IntArg(c.args[1], side)) return bad(c, "bad arguments");
    if (!Const::IsSide(side)) return bad(c, "side is not 1 or 2");
    if (side != senderSide(c)) return bad(c, "side is not the sender's");
    // CellsOf and UpdateBlock index the full board without looking at sizes, so the shape must be
    // proved before either of them runs.
    if (!Common::IsBoardShape(grid)) return bad(c, "grid is not 8 x 8");
    for (const auto& row : grid)
      for (int v : row)
        if (v != 0 && v != side) return bad(c, "grid cell is neither 0 nor the placing side");
    if (!m->BoardReady()) return bad(c, "no match yet");
    if (!m->Judge("UpdateBlock", c.fromSelf, m->_rules.Place(side, CellsOf(grid)))) return;
    m->UpdateBlock(grid, static_cast<PLAYER_TYPE>(side));
  });

  // Skips Judge: a tap plays a sound and an animation and leaves the board as it was. Here x is
  // the column and y the row, both counted in the sender's view.
  _roomView->AddHandler("PlayBlockTapSound", [self, bad, senderSide](const RoomView::Call& c) {
    ClientManager* m = self.get();
    if (!m) return;
    int side = 0, x = 0, y = 0;
    if (c.args.size() != 3 || !IntArg(c.args[0], side) || !IntArg(c.args[1], x) || !IntArg(c.args[2], y))
      return bad(c, "bad arguments");
    if (!Const::IsSide(side)) return bad(c, "side is not 1 or 2");
    if (side != senderSide(c)) return bad(c, "side is not the sender's");
    if (x < 0 || x >= kCols || y < 0 || y >= kRows) return bad(c, "tap outside the board");
    if (!m->BoardReady()) return bad(c, "no match yet");
    m->PlayBlockTapSound(static_cast<PLAYER_TYPE>(side), x, y);
  });

  // Takes the cleared cells, the full owner grid after the capture, the capturing side and the
  // number of lines, with both grids in the sender's view.
  _roomView->AddHandler("DeleteBlock", [self, bad, senderSide](const RoomView::Call& c) {
    ClientManager* m = self.get();
    if (!m) return;
    BoardGrid list, panels;
    int side = 0, lines = 0;
    if (c.args.size() != 4 || !GridArg(c.args[0], list) || !GridArg(c.args[1], panels) ||
        !IntArg(c.args[2], side) || !IntArg(c.args[3], lines))
      return bad(c, "bad arguments");
    if (!Const::IsSide(side)) return bad(c, "side is not 1 or 2");
    if (side != senderSide(c)) return bad(c, "side is not the sender's");
    if (!Common::IsBoardGrid(list, 0, 1)) return bad(c, "cleared-cell grid is not 8 x 8 of 0 and 1");
    if (!Common::IsBoardGrid(panels, Const::MASTER, Const::GUEST)) return bad(c, "owner grid is not 8 x 8 of 1 and 2");
    // Zero is refused because a move without a full line is sent as TurnChange instead. The upper
    // bound fits the board: 8 rows and 8 columns make 16 lines.
    if (lines < 1 || lines > kMaxLineCnt) return bad(c, "line count outside 1 ... 16");
    if (!m->BoardReady()) return bad(c, "no match yet");
    if (!m->Judge("DeleteBlock", c.fromSelf, m->_rules.Clear(side, CellsOf(list), CellsOf(panels), lines))) return;
    m->DeleteBlock(list, panels, static_cast<PLAYER_TYPE>(side), lines);
  });

  // The side is the one whose turn ends, not the one that moves next; TurnChange works out the
  // next side itself.
  _roomView->AddHandler("TurnChange", [self, bad, senderSide](const RoomView::Call& c) {
    ClientManager* m = self.get();
    if (!m) return;
    int side = 0;
    if (c.args.size() != 1 || !IntArg(c.args[0], side)) return bad(c, "bad arguments");
    if (!Const::IsSide(side)) return bad(c, "side is not 1 or 2");
    if (side != senderSide(c)) return bad(c, "side is not the sender's");
    if (!m->BoardReady()) return bad(c, "no match yet");
    if (!m->Judge("TurnChange", c.fromSelf, m->_rules.EndTurn(senderSide(c), side))) return;
    m->TurnChange(static_cast<PLAYER_TYPE>(side));
  });

  // Here the side is the winner, so it is not compared with the sender. At the turn limit the
  // master sends this call for both copies, and the winner it names can be the guest.
  _roomView->AddHandler("GameEnd", [self, bad, senderSide](const RoomView::Call& c) {
    ClientManager* m = self.get();
    if (!m) return;
    int side = 0;
    bool draw = false;
    if (c.args.size() != 2 || !IntArg(c.args[0], side) || !BoolArg(c.args[1], draw)) return bad(c, "bad arguments");
    if (!Const::IsSide(side)) return bad(c, "side is not 1 or 2");
    if (!m->BoardReady()) return bad(c, "no match yet");
    if (!m->Judge("GameEnd", c.fromSelf, m->_rules.End(senderSide(c), side, draw))) return;
    m->GameEnd(static_cast<PLAYER_TYPE>(side), draw);
  });
}

// Splits from the right, so a name may itself hold colons: "a:b:1500:3" gives name "a:b", rating
// "1500" and skin 3. Returns false when there are fewer than two colons. A skin that is not a
// number still returns true, with skin 0 and skinOk false, so the name and rating can be used.
bool ClientManager::SplitPlayerCard(const std::string& text, PlayerCardFields& out) {
  const size_t last = text.rfind(':');
  // The test for 0 also protects the next search: last - 1 would wrap round to npos, and the
  // search would find the same colon again.
  if (last == std::string::npos || last == 0) return false;
  const size_t mid = text.rfind(':', last - 1);
  if (mid == std::string::npos) return false;
  out.name = text.substr(0, mid);
  out.rate = text.substr(mid + 1, last - mid - 1);
  out.skin = 0;
  out.skinOk = Common::Rating::ParseDecimalInt(std::string_view(text).substr(last + 1), out.skin);
  if (!out.skinOk) out.skin = 0;
  return true;
}

// True means "apply the call". Only a refused call from the other copy gives false. A refused own
// call is logged and still applied, and the solo test mode passes everything without a log line.
bool ClientManager::Judge(const char* method, bool fromSelf, Rules::Reject why) {
  if (why == Rules::Reject::None) return true;
  // The solo test start plays without turns; there is nobody to check.
  if (_mainManager && _mainManager->_debugFlg) return true;
  if (fromSelf) {
    app().log().Warnf(kTag, "own remote call {} does not follow the rules ({}); run all the same", method,
                      Rules::ReasonText(why));
    return true;
  }
  app().log().Warnf(kTag, "remote call {} from the other copy ignored: {}", method, Rules::ReasonText(why));
  return false;
}

// Takes a fresh picture of the board in this copy's view: 0 for a free cell, otherwise the side of
// the block on it. It reads the cells each time instead of keeping a second board in step. Before
// the board exists the result is all zeros.
Rules::Cells ClientManager::BoardBlocks() const {
  Rules::Cells cells{};
  if (!BoardReady()) return cells;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (::Block* b = _areaList[r][c]->Block()) cells[r][c] = static_cast<int8_t>(b->State());
  return cells;
}

// Same view and same all-zero answer before the board is built as BoardBlocks, with 1 where a
// piece may touch.
Rules::Cells ClientManager::PlacementFlags() const {
  Rules::Cells cells{};
  if (!BoardReady()) return cells;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) cells[r][c] = _areaList[r][c]->PlacementFlg() ? 1 : 0;
  return cells;
}

// _rules keeps its board in the master's view. The guest therefore turns its blocks and converts
// its row count: 5 own rows on the guest's copy are 3 rows for the master.
void ClientManager::SyncRulesBoard() {
  const Rules::Cells blocks = BoardBlocks();
  _rules.Seed(_playerType == Const::MASTER ? blocks : Rules::Turn(blocks));
  _rules.SetMasterRows(_playerType == Const::MASTER ? _territoryLineNum : kRows - _territoryLineNum);
}

// False until Init has stored the manager and sized the rows of _areaList. The remote-call
// handlers test it, so a call that comes too early is dropped and does not index an empty list.
bool ClientManager::BoardReady() const {
  return _mainManager && _areaList.size() == static_cast<size_t>(kRows);
}

// The call also returns to this copy through its handler. Callers should leave the change itself
// to that handler, or it would be made twice here.
void ClientManager::Send(const std::string& method, const lf::Args& args) {
  if (!_roomView) {
    app().log().Errorf(kTag, "remote call {} not sent: no remote-call endpoint", method);
    return;
  }
  // A match made in a room talks only through that room. Once this copy has left
  // it (the opponent went, the match is over) a call reaches nobody, this copy
  // included: a capture ending after the exit notice must not win a second time.
  if (_roomMatchFlg && !(app().HasRoomService() && app().rooms().InRoom())) {
    app().log().Infof(kTag, "remote call {} not sent: this copy has left the room", method);
    return;
  }
  _roomView->Rpc(method, args);
}

void ClientManager::Raise(EEventType code, const lf::Value& content) {
  if (!app().HasRoomService() || !app().rooms().InRoom()) return;  // solo test start: nobody to tell
  app().rooms().RaiseEvent(static_cast<uint8_t>(code), content);
}

// --- set-up and handshake -----------------------------------------------------------

void ClientManager::Init(MainManager* mainManager) {
  // The stored manager doubles as the "already built" mark, so a second Init cannot put another
  // board on top of the running match.
  if (_mainManager) {
    app().log().Warn(kTag, "match already built; second Init ignored");
    return;
  }
  if (!mainManager) {
    app().log().Error(kTag, "Init without a MainManager");
    return;
  }
  RegisterRemoteCalls();

  // 1.
  _mainManager = mainManager;
  _gameEndFlg = false;
  _blockSetFlg = false;
  // Above the 180 that OnFrame tests, so the first light appears in the first frame after the
  // intro.
  _lightCreateInterval = 300;
  _turnFlg = Const::MASTER;
  _turnCnt = 1;
  _turnTimeLimit = Const::TURN_TIME;
  _turnTimeLimitRoutine = {};
  _player = app().HasRoomService() ? app().rooms().LocalPlayer() : lf::PlayerInfo{};
  _territoryLineNum = Rules::kStartRows;
  _rules = Rules::Match{};
  // Remembered once, at the start. Later Send needs it to tell a copy that has left its room from
  // a solo start that was never in one; only the first must stay silent.
  _roomMatchFlg = app().HasRoomService() && app().rooms().InRoom();

  // 2.
  if (app().HasRoomService() && !_roomEventSub) {
    auto self = Self<ClientManager>();
    _roomEventSub = app().rooms().AddEventHandler([self](uint8_t code, const lf::Value& content, int sender) {
      if (ClientManager* m = self.get()) m->OnRoomEvent(code, content, sender);
    });
  }

  // 3.
  if (lf::Text* t = _mainManager->TimeLimitText()) {
    t->text = std::to_string(static_cast<int>(_turnTimeLimit));
    t->fontSize = kTimeFontSize;
  }

  // 4.
  const bool master = app().HasRoomService() && app().rooms().IsMasterClient();
  // Without a room service this copy is the guest, because master is then false.
  _playerType = master ? Const::MASTER : Const::GUEST;
  // owners[0] takes rows 0 to 3, the local half in either copy, and owners[1] takes rows 4 to 7.
  // On the guest's copy that is 2 and then 1.
  const int owners[2] = {_playerType, Const::Other(_playerType)};
  const auto& territories = _mainManager->TerritoryList();
  for (size_t i = 0; i < territories.size() && i < 2; ++i) {
    if (!territories[i]) continue;
    // Territory 0 belongs to side 1 and territory 1 to side 2 on both copies. UpdateTerritory
    // picks its index by the same rule, so the two must change together.
    territories[i]->Init(static_cast<int>(i) + 1, _playerType);
    territories[i]->SetSize(4);
  }
  // The colour follows the side, not "own" or "enemy": both copies show the master in purple and
  // the guest in yellow.
  _playerParticle = master ? _mainManager->ParticlePurple() : _mainManager->ParticleYellow();
  _enemyParticle = master ? _mainManager->ParticleYellow() : _mainManager->ParticlePurple();

  // 5.
  SetLabel(_mainManager->TurnLimitText(), std::to_string(Const::GAME_END_TURN));
  if (TerritotyLine* line = _mainManager->TerritoryLine()) line->Init();

  // 6.
  _parentTransform = _mainManager->PanelParentTransform();
  if (lf::Node* world = _mainManager->WorldTransform()) {
    // The x scale alone stands for the whole board, so positions are right only under an even
    // scale. Corners, cells, hand slots and lights are all placed with these two values.
    _scaleRate = world->localScale.x;
    _worldPosition = world->WorldPosition();
  }

  // 7.
  _areaVertexList.assign(kRows + 1, {});
  // Eight cells have nine corners in each direction, hence the <= in both loops.
  for (int r = 0; r <= kRows; ++r)
    for (int c = 0; c <= kCols; ++c) {
      lf::Node* n = app().Spawn(_mainManager->AreaVertexTemplate(), _parentTransform,
                                Common::GridCorner(r, c, _scaleRate, _worldPosition));
      AreaVertex* v = n ? n->FindInChildren<AreaVertex>() : nullptr;
      if (v) v->Init(this);
      // Pushed even when null, so that [r][c] keeps naming the same corner. A reader has to test
      // the pointer.
      _areaVertexList[r].push_back(v);
    }

  // 8.
  _areaVertexLightList.clear();

  // 9.
  _areaList.assign(kRows, {});
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const int owner = r <= 3 ? owners[0] : owners[1];
      const lf::Vec3 at = Common::CellCenter(r, c, _scaleRate, _worldPosition);
      lf::Node* slot = app().Spawn(_mainManager->AreaTemplate(), _parentTransform, at);
      // A missing template still gives a bare slot with an Area added to it. Later loops use
      // _areaList[r][c] without a null test, so each cell needs an Area.
      if (!slot) slot = app().NewNode("Area", _parentTransform);
      Area* area = slot->FindInChildren<Area>();
      if (!area) area = slot->Add<Area>();
      lf::Node* pn = app().Spawn(_mainManager->PanelTemplate(), slot, at);
      ::Panel* panel = pn ? pn->FindInChildren<::Panel>() : nullptr;
      // The panel, unlike the Area, may stay null; that is why later code tests Panel() before
      // using it.
      if (panel) panel->StateChange(owner);
      area->Init(panel, owner, 0);
      _areaList[r].push_back(area);
    }

  // 10.
  for (Area* a : _areaList[0]) {
    // At the start a piece may touch only the row at the player's own edge. From the first turn
    // change on, UpdatePlacementArea works the flags out from the blocks.
    a->SetPlacementFlg(true);
    if (a->Panel()) a->Panel()->SetTurn(_turnFlg == _playerType);
  }

  // 11.
  _holdBlockList.clear();
  // A slot whose template has no HoldBlock is left out, so the list can be shorter than three and
  // its index need not match the slot.
  for (int i = 0; i < 3; ++i) {
    lf::Node* n = app().Spawn(_mainManager->HoldBlockTemplate(), _mainManager->HoldParentTransform(),
                              Common::HandSlot(i, _worldPosition));
    HoldBlock* h = n ? n->FindInChildren<HoldBlock>() : nullptr;
    if (!h) {
      app().log().Error(kTag, "hand-piece template without a HoldBlock");
      continue;
    }
    h->Init(_mainManager);
    h->SetTurnColor();
    _holdBlockList.push_back(h);
  }

  // 12.
  _startCheckRoutine = Run(StartCheck());

  // 13.
  RaisePlayerName();
}

// Writes "name:rating:skin", the form SplitPlayerCard reads back. With nothing stored and panel 0
// it is "player:1500:0".
std::string ClientManager::PlayerCard() {
  lf::SettingsStore& store = app().store();
  const std::string name = store.GetString(Const::PLAYER_NAME_KEY, "player");
  const std::string rate = store.GetString(Const::PLAYER_RATE_KEY, "1500");
  return name + ":" + rate + ":" + std::to_string(_mainManager ? _mainManager->PanelID() : 0);
}

void ClientManager::RaisePlayerName() { Raise(EEventType::PlayerName, PlayerCard()); }

// Handles the events of the set-up and the end of the match; the moves travel as remote calls
// instead. The content comes from outside, so its type is tested before it is read.
void ClientManager::OnRoomEvent(uint8_t eventcode, const lf::Value& content, int senderid) {
  lf::Log& log = app().log();
  switch (static_cast<EEventType>(eventcode)) {
    case EEventType::PlayerName: {
      if (_enemyCardFlg) return;  // a repetition
      if (!_mainManager) return;
      const auto* text = std::get_if<std::string>(&content);
      PlayerCardFields card;
      if (!text || !SplitPlayerCard(*text, card)) {
        log.Warnf(kTag, "player card from actor {} does not split into name, rating and skin; ignored", senderid);
        return;
      }
      if (!card.skinOk) log.Warnf(kTag, "player card from actor {}: skin id is not a whole number; skin 0 used", senderid);
      // Set only after the card could be split. A broken card leaves the flag clear, and the next
      // repetition from StartCheck gets its chance.
      _enemyCardFlg = true;
      _enemyPlayerName = card.name;
      _enemyPanelID = card.skin;
      lf::SettingsStore& store = app().store();
      if (::StartViewManager* sv = _mainManager->StartViewManager()) {
        sv->Init(store.GetString(Const::PLAYER_NAME_KEY, "player"), _enemyPlayerName,
                 store.GetString(Const::PLAYER_RATE_KEY, "1500"), card.rate);
        auto self = Self<ClientManager>();
        sv->PlayAnimator([self] {
          if (ClientManager* m = self.get()) m->IntroEnd();
        });
      }
      // The default of 1 matters for the first match: with no stored count this writes 2, which
      // already meets the limit in VictoryView::ShowButtons. After the reset to 0 there, two more
      // matches are needed.
      if (!_mainManager->ComputerMatch())
        store.SetInt(Const::ADS_COUNT_KEY, store.GetInt(Const::ADS_COUNT_KEY, 1) + 1);
      return;
    }
    case EEventType::StartAnimationEnd:
      _enemyInitFlg = true;
      return;
    case EEventType::EndGame:
      // The event alone does not end the match. It is obeyed only when this copy already counts
      // the match as over; before that, leaving the room would cut off calls still needed here.
      if (!_gameEndFlg) return;
      StopTimeLimitRoutine();
      if (app().HasRoomService()) {
        if (app().rooms().InRoom()) app().rooms().LeaveRoom();
        app().rooms().Disconnect();
      }
      return;
  }
  // Any other code is not ours.
}

// Runs when this copy's intro has finished. It sets the own half of the condition StartCheck waits
// for and tells the other copy, which sets _enemyInitFlg there.
void ClientManager::IntroEnd() {
  _initFlg = true;
  Raise(EEventType::StartAnimationEnd, true);
}

// Polls once a frame until both intros have ended. Then the master sends GameStart, and the
// guest's routine just finishes, so the start is sent once.
lf::Routine ClientManager::StartCheck() {
  co_await lf::NextFrame{};
  while (true) {
    if (_initFlg && _enemyInitFlg) {
      if (_playerType == Const::MASTER) Send("GameStart", {});
      co_return;
    }
    if (_initFlg) {
      _initCheckCount += app().clock().DeltaTime();
      if (_initCheckCount > kInitCheckInterval) {
        // The other copy may have missed the card that Init sent, and without it its intro cannot
        // begin. Sending it again is harmless, since a copy that has a valid card ignores further
        // ones.
        RaisePlayerName();
        _initCheckCount = 0;
      }
    }
    co_await lf::NextFrame{};
  }
}

// Shows the first banner; the clock starts from the banner's callback, so without a banner no time
// runs. _gameStartFlg makes the handler refuse a second start.
void ClientManager::GameStart() {
  _gameStartFlg = true;
  ::PlayerTurnImageManager* banner = _mainManager->PlayerTurnImageManager();
  if (!banner) {
    app().log().Error(kTag, "no turn banner: the clock cannot start");
    return;
  }
  auto self = Self<ClientManager>();
  banner->SetCallback([self] {
    if (ClientManager* m = self.get()) m->StartTimeLimit();
  });
  // Init gives the first turn to the master. The guest's banner therefore shows the other side's
  // turn, and the hint waits until TurnChange gives the guest its own.
  if (_playerType == Const::GUEST) {
    banner->SetTurnImage(false);
  } else {
    banner->SetTurnImage(true);
    SetTutorial();
  }
}

// Shows the hint in own turns until TUTORIAL_1_KEY is stored. TurnChange stores it when it removes
// the hint, so a match that stops before that shows the hint again next time.
void ClientManager::SetTutorial() {
  if (app().store().GetInt(Const::TUTORIAL_1_KEY, 0) != 0) return;
  if (_tutorialObject) return;  // already on screen
  const lf::Template& t = _mainManager->TutorialObject();
  if (!t) return;
  lf::Node* parent = _mainManager->CanvasParent();
  lf::Node* hint = app().Spawn(t, parent, parent ? parent->WorldPosition() : lf::Vec3{});
  if (!hint) return;
  hint->localPosition = {};
  if (auto* rect = hint->Get<lf::UiRect>()) rect->anchoredPosition = {0, -170};
  _tutorialObject = hint->Self();
}

// Counts frames, not seconds. After a light the counter restarts at a random value: from 60 the
// next light comes 120 frames later, from 200 in the very next frame.
void ClientManager::OnFrame() {
  if (!_initFlg) return;
  if (_lightCreateInterval >= 180) {
    CreateGridLight();
    _lightCreateInterval = app().random().Range(0, 240);
  }
  _lightCreateInterval += 1;
}

// Picks one of two vertical lines and a random height on it. Before scaling, k = 0 gives x = -5
// and k = 1 gives x = 5, with y between -3.5 and 3.5.
void ClientManager::CreateGridLight() {
  const int k = app().random().Range(0, 2);
  const float v = app().random().Range(-3.5f, 3.5f);
  const lf::Vec3 at{(static_cast<float>(k) * 10 - 5) * _scaleRate + _worldPosition.x, v * _scaleRate + _worldPosition.y,
                    _worldPosition.z};
  lf::Node* n = app().Spawn(_mainManager->AreaVertextLightTemplate(), _parentTransform, at);
  AreaVertexLight* light = n ? n->FindInChildren<AreaVertexLight>() : nullptr;
  if (!light) return;
  light->Init(this);
  _areaVertexLightList.push_back(light);
}

// --- placement area and block spawn ---------------------------------------------------

void ClientManager::UpdatePlacementArea() {
  if (!BoardReady()) return;
  const Rules::Cells area = Rules::PlacementArea(BoardBlocks(), _playerType);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      Area* a = _areaList[r][c];
      // Only cells whose flag changes are touched, because SetPlacementFlg also switches the
      // panel's mask.
      if (a->PlacementFlg() != (area[r][c] != 0)) a->SetPlacementFlg(area[r][c] != 0);
    }
}

// Sends the local player's move; the blocks appear when UpdateBlock runs for the returned call.
// The flag is set before sending, so that a pass or a time-out in between is refused by PassTurn.
// TurnChange clears it.
void ClientManager::UpdateBlockList(const BoardGrid& range_list) {
  _blockSetFlg = true;
  Send("UpdateBlock", {range_list, static_cast<int32_t>(_playerType)});
}

// Any state other than the own side gets the opponent's skin, taken from the player card.
std::string ClientManager::SpriteOf(int state) const {
  ::PanelResourceManager* res = _mainManager->PanelResourceManager();
  if (!res) return {};
  return state == _playerType ? res->GetPlayerSprite() : res->GetSprite(_enemyPanelID);
}

void ClientManager::UpdateBlock(const BoardGrid& list, PLAYER_TYPE playerType) {
  if (!BoardReady() || !Common::IsBoardShape(list)) return;
  const bool local = playerType == _playerType;
  // The sender's grid is in the sender's view. On the other copy it must be turned, or the piece
  // would land at the wrong end of the board.
  const BoardGrid grid = local ? list : Common::TurnGrid(list);
  // Noted on both copies. TurnChange turns it into _lastTurnEmptyFlg, from which Summary tells why
  // the match ended.
  if (playerType == _turnFlg) _turnPlacedFlg = true;
  const std::string sprite = SpriteOf(playerType);
  float s = _scaleRate;
  lf::Vec3 p = _worldPosition;
  if (lf::Node* world = _mainManager->WorldTransform()) {
    // Read again here, so blocks follow the world node if it has changed since Init. Init's values
    // serve when there is no such node.
    s = world->localScale.x;
    p = world->WorldPosition();
  }
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      // An occupied cell keeps its block; a second one would take over the cell and leave the
      // first standing with no cell pointing to it.
      if (grid[r][c] <= 0 || _areaList[r][c]->Block()) continue;
      lf::Node* n = app().Spawn(_mainManager->BlockTemplate(), _mainManager->PanelParentTransform(),
                                Common::CellCenter(r, c, s, p));
      ::Block* b = n ? n->FindInChildren<::Block>() : nullptr;
      if (!b) {
        app().log().Error(kTag, "block template without a Block");
        continue;
      }
      // The column goes before the row here, the reverse of the [r][c] index.
      b->Init(grid[r][c], this, c, r, !local, sprite);
      _areaList[r][c]->SetBlock(b);
    }
  if (!local)
    if (::MoveMarks* marks = _mainManager->MoveMarks()) marks->ShowLastMove(grid);
  if (local) {
    auto self = Self<ClientManager>();
    // Only the copy that placed the piece looks for full lines, so just one of the two sends
    // DeleteBlock or TurnChange for this move.
    CallLater("AreaUpdateCheck", kAreaUpdateDelay, [self] {
      if (ClientManager* m = self.get()) m->AreaUpdateCheck();
    });
  }
}

// Plays the sound at once instead of waiting for the call to return. The column picks the sound:
// columns 0 to 7 give sounds 6 to 13, so column 3 plays 9.
void ClientManager::SendBlockTap(int xPos, int yPos) {
  if (::SoundManager* sm = _mainManager ? _mainManager->SoundManager() : nullptr) sm->PlayOnShot(xPos + 6);
  Send("PlayBlockTapSound", {static_cast<int32_t>(_playerType), static_cast<int32_t>(xPos), static_cast<int32_t>(yPos)});
}

void ClientManager::PlayBlockTapSound(PLAYER_TYPE playerType, int xPos, int yPos) {
  if (playerType == _playerType) return;  // played at once when tapped
  if (!BoardReady() || xPos < 0 || xPos >= kCols || yPos < 0 || yPos >= kRows) return;
  if (::SoundManager* sm = _mainManager->SoundManager()) sm->PlayOnShot(xPos + 6);
  // The two players face each other, so both coordinates are reversed: the sender's column 2, row
  // 1 is column 5, row 6 here.
  if (::Block* b = _areaList[kRows - 1 - yPos][kCols - 1 - xPos]->Block()) b->StartTapAnimation();
}

// --- line clearing and row capture ------------------------------------------------------

void ClientManager::AreaUpdateCheck() {
  if (!BoardReady()) return;
  BoardGrid clear = Common::MakeGrid();
  // This does more than count: it also destroys the blocks of the full lines on this copy.
  // DeleteBlock later finds those cells empty here.
  const int n = CheckLineDeleteNum(clear);
  if (n <= 0) {
    // No capture means nothing to wait for, so the turn ends now. After a capture MoveBlock sends
    // the turn change instead.
    Send("TurnChange", {static_cast<int32_t>(_playerType)});
    return;
  }
  Rules::Cells owners{};
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      ::Panel* panel = _areaList[r][c]->Panel();
      owners[r][c] = static_cast<int8_t>(panel ? panel->State() : 0);
    }
  // The owners are worked out once, here, and sent as a whole grid. The other copy turns and shows
  // this grid and does not compute its own.
  const BoardGrid captured = GridOf(Rules::CaptureOwners(owners, _playerType, n));
  Send("DeleteBlock", {clear, captured, static_cast<int32_t>(_playerType), static_cast<int32_t>(n)});
}

// The effect takes its position, side and skin from the block, so it is made before the block is
// destroyed. The cell is emptied right away; the delay goes to the effect alone.
void ClientManager::DestroyWithEffect(int row, int col, float delay) {
  Area* area = _areaList[row][col];
  ::Block* b = area->Block();
  if (!b) return;
  const lf::Vec3 at = b->node().WorldPosition();
  lf::Node* n = app().Spawn(_mainManager->DestroyEffectTemplate(), _mainManager->PanelParentTransform(), at);
  if (::DestroyEffect* fx = n ? n->FindInChildren<::DestroyEffect>() : nullptr)
    fx->Init(b->State(), _mainManager->SoundManager(), delay, _mainManager->ParticleManager(), SpriteOf(b->State()));
  app().Destroy(&b->node());
  area->SetBlock(nullptr);
}

// Returns the number of full lines, marks their cells with 1 in deleteList and destroys the blocks
// on them. Marks already in the list are kept and treated as cleared too.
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
      // The delays run from the first marked cell: for a full row 2 the first sum is 2, so column
      // 0 gets 0 and column 7 gets 0.7.
      if (first < 0) first = r + c;
      DestroyWithEffect(r, c, static_cast<float>(r + c - first) * 0.1f);
    }
  return lines;
}

// Shows a capture on both copies. The row count, marks and particles change at once, while the
// blocks and panel owners follow later in MoveBlock. Until that routine is through, _deleteNowFlg
// makes TurnChange wait.
void ClientManager::DeleteBlock(const BoardGrid& list, const BoardGrid& panelList, PLAYER_TYPE playerType,
                                int lineCnt) {
  if (!BoardReady() || !Common::IsBoardShape(list) || !Common::IsBoardShape(panelList)) return;
  // 1.
  _deleteNowFlg = true;
  // 2.
  const bool local = playerType == _playerType;
  BoardGrid cleared = list;
  BoardGrid owners = panelList;
  // Kept because the marks need the count from before the capture as well as the new one.
  const int rowsBefore = _territoryLineNum;
  if (!local) {
    cleared = Common::TurnGrid(list);
    owners = Common::TurnGrid(panelList);
  }
  _territoryLineNum = Rules::RowsAfterCapture(_territoryLineNum, lineCnt, local);
  // The lower count goes first whichever side gained: 4 to 6 and 6 to 4 both pass the range 4 to
  // 6.
  if (::MoveMarks* marks = _mainManager->MoveMarks())
    marks->ShowCapture(std::min(rowsBefore, _territoryLineNum), std::max(rowsBefore, _territoryLineNum), local, lineCnt);
  // 3.
  int x = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      // On the capturing copy CheckLineDeleteNum has emptied these cells already, so the loop does
      // its work on the other copy.
      if (cleared[r][c] <= 0 || !_areaList[r][c]->Block()) continue;
      DestroyWithEffect(r, c, static_cast<float>(r + c) * 0.1f);
      // Ends as the sum for the last block destroyed here, which has the longest delay. A full row
      // 2 leaves 9 and adds 0.9 s to the wait below; on the capturing copy it stays 0.
      x = r + c;
    }
  // 4.
  Run(MoveBlock(owners, playerType, lineCnt, static_cast<float>(x) * 0.1f + kMoveBlockWait));
  // 5.
  if (lf::ParticleSystem* ps = local ? _playerParticle : _enemyParticle) {
    // Only the capturing side's particles are raised. ResetParticle puts the normal values back
    // after 2 s.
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
  // 6.
  if (lineCnt < 2) {
    if (::SoundManager* sm = _mainManager->SoundManager()) sm->PlayOnShot(4);
    if (lf::Animator* a = _mainManager->LineDestoryAnimator()) a->Play("LineMatchEffectParent_MatchLine");
    SetLabel(_mainManager->DestroyLineNumText(), std::to_string(lineCnt));
  } else {
    Run(LineDestoryAnimationMultiple(lineCnt));
  }
}

// Resets both systems, as it is not told which side was raised. These are the resting values to
// keep in step if the normal look changes.
void ClientManager::ResetParticle() {
  for (lf::ParticleSystem* ps : {_enemyParticle, _playerParticle}) {
    if (!ps) continue;
    ps->emissionRate = 2;
    ps->startSpeedMin = -1;
    ps->startSpeed = 0.8f;
    ps->startSize = 1;
  }
}

// Counts the lines up one by one, then plays the closing clip with the total. For three lines the
// label shows 1, 2 and then 3; for two it shows 1 and then 2.
lf::Routine ClientManager::LineDestoryAnimationMultiple(int lineCnt) {
  lf::Animator* anim = _mainManager->LineDestoryAnimator();
  ::SoundManager* sm = _mainManager->SoundManager();
  lf::Text* label = _mainManager->DestroyLineNumText();
  int i = 1;
  do {
    if (anim) anim->Play("LineMatchEffectParent_MatchLineNext");
    SetLabel(label, std::to_string(i));
    if (sm) sm->PlayOnShot(4);
    // One frame passes before the progress is read, so the animator can move on to the clip just
    // started and the loop does not see the end of the previous one.
    co_await lf::NextFrame{};
    while (anim && anim->NormalizedTime() < 1) co_await lf::NextFrame{};
    i = i + 1;
  } while (i < lineCnt);
  if (anim) anim->Play("LineMatchEffectParent_MatchLineMultiple");
  SetLabel(label, std::to_string(lineCnt));
}

// Moves the loser's blocks back, changes the owners, waits for the movement and then passes the
// turn or ends the match. It runs on both copies. The grid is taken by value because the routine
// lives on after DeleteBlock and its local grid are gone.
lf::Routine ClientManager::MoveBlock(BoardGrid panelList, PLAYER_TYPE playerType, int lineCnt, float waitTime) {
  // 1.
  co_await lf::Seconds{waitTime};
  // 2. Rows counted from the loser's own edge.
  const bool loserCopy = playerType != _playerType;
  // Maps a row counted from the loser's edge to this copy's row: row 0 stays 0 on the loser's copy
  // and is 7 on the capturer's.
  auto rowOf = [loserCopy](int v) { return loserCopy ? v : kRows - 1 - v; };
  // The loser's rows are the ones its panels still show (owners change in step 4).
  int loserRows = 0;
  // Column 0 is enough, as a row has one owner across its width. With four rows each, v = 0 to 3
  // show the loser and v = 4 stops the count at 4.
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
    // A target row below 0 means there is no room left on the board: the block is destroyed and
    // replaced by an effect.
    if (push.toRow >= 0) {
      const int tr = rowOf(push.toRow);
      Area* target = _areaList[tr][c];
      target->SetBlock(b);
      const lf::Vec3 to = target->Panel() ? target->Panel()->node().WorldPosition() : target->node().WorldPosition();
      b->Move(to, c, tr, false);
      // Kept for step 5, which waits for this block. It is a Ref, because the block may be
      // destroyed while it is still moving.
      last = b->Self<::Block>();
    } else {
      lf::Node* n = app().Spawn(_mainManager->PushedEffectTemplate(), _mainManager->PanelParentTransform(),
                                b->node().WorldPosition());
      if (::PushedEffect* fx = n ? n->FindInChildren<::PushedEffect>() : nullptr)
        fx->Init(b->State(), playerType == _playerType, 0);
      app().Destroy(&b->node());
    }
    _areaList[r][c]->SetBlock(nullptr);
  }
  // 3.
  co_await lf::NextFrame{};
  // 4.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      ::Panel* panel = _areaList[r][c]->Panel();
      // StateChange is called only where the owner really differs, so unchanged panels are left
      // alone.
      if (panel && panel->State() != panelList[r][c]) panel->StateChange(panelList[r][c]);
    }
  UpdateTerritory();
  // 5.
  const auto& territories = _mainManager->TerritoryList();
  Territory* first = territories.empty() ? nullptr : territories[0];
  while ((first && first->MoveFlg()) || (last && last->MoveFlg())) co_await lf::NextFrame{};
  // A short rest after the movement. _deleteNowFlg is still set, so a waiting turn change is held
  // back for this second too.
  co_await lf::Seconds{1.0f};
  // 6.
  _deleteNowFlg = false;
  // 7.
  if (Rules::HoldsAllRows(_territoryLineNum)) {
    // The count is this copy's own, so only the winner's copy gets here. Setting the flag before
    // sending also keeps step 8 from sending a turn change after the end.
    _gameEndFlg = true;
    Send("GameEnd", {static_cast<int32_t>(_playerType), false});
  }
  // 8.
  if (playerType == _playerType && !_gameEndFlg) Send("TurnChange", {static_cast<int32_t>(_playerType)});
}

// Gives each territory its rows, which together make 8: a guest holding 5 rows sets territory 1 to
// 5 and territory 0 to 3. With fewer than two territories only the line is moved.
void ClientManager::UpdateTerritory() {
  const auto& territories = _mainManager->TerritoryList();
  const size_t own = _playerType == Const::MASTER ? 0 : 1;
  if (territories.size() >= 2) {
    if (territories[own]) territories[own]->ChangeSize(_territoryLineNum);
    if (territories[1 - own]) territories[1 - own]->ChangeSize(kRows - _territoryLineNum);
  }
  if (TerritotyLine* line = _mainManager->TerritoryLine()) line->SetPos(_territoryLineNum);
}

// Checks once a frame until MoveBlock clears the flag. The callback is a copy held by the routine,
// since the caller's lambda is gone by then.
lf::Routine ClientManager::DeleteWait(std::function<void()> callback) {
  while (_deleteNowFlg) co_await lf::NextFrame{};
  callback();
}

// --- turn engine -------------------------------------------------------------------------

void ClientManager::TurnChange(PLAYER_TYPE playerType) {
  // playerType is the side whose turn ends. Both copies run through this, and each sets up its own
  // labels, panels and clock for the next turn.
  if (!BoardReady()) return;
  // The match is over: a late turn change must not restart the clock or end it twice.
  if (_gameEndFlg) {
    app().log().Infof(kTag, "turn change of side {} after the end of the match; ignored", static_cast<int>(playerType));
    return;
  }
  // 1.
  if (_deleteNowFlg) {
    // The capturing copy adds no effect delay to its wait in MoveBlock, so its turn change can
    // arrive while this copy is still moving blocks. It is taken up again once the movement is
    // over, and the checks above then run afresh.
    auto self = Self<ClientManager>();
    Run(DeleteWait([self, playerType] {
      if (ClientManager* m = self.get()) {
        m->UpdatePlacementArea();
        m->TurnChange(playerType);
      }
    }));
    return;
  }
  // 2. Solo test mode: turns never change.
  if (_mainManager->_debugFlg) return;
  // What the turn that ends held, the same on both copies (a repeated change for a side
  // that no longer moves leaves it alone).
  if (playerType == _turnFlg) {
    _lastTurnEmptyFlg = !_turnPlacedFlg;
    _turnPlacedFlg = false;
  }
  // 3.
  _turnFlg = Rules::Other(playerType);
  // 4.
  if (_playerType == Const::MASTER && Rules::TurnLimitReached(_turnCnt)) {
    // Only the master tests the limit, so the result is sent once. Returning here leaves the clock
    // and labels to GameEnd.
    GameEndTurnCheck();
    return;
  }
  // 5.
  for (HoldBlock* h : _holdBlockList) {
    h->ScaleCheck();
    h->SetTurnColor();
  }
  // 6.
  const bool myTurn = _turnFlg == _playerType;
  for (auto& row : _areaList)
    for (Area* a : row)
      if (a->Panel()) a->Panel()->SetTurn(myTurn);
  // 7.
  if (lf::Node* hint = _tutorialObject.get()) {
    // The hint goes away with the first turn change after it appeared. Storing the key before step
    // 8 makes SetTutorial there return without showing it again.
    app().Destroy(hint);
    _tutorialObject.reset();
    app().store().SetInt(Const::TUTORIAL_1_KEY, 1);
  }
  // 8.
  if (myTurn) SetTutorial();
  // 9.
  lf::Text* changeLabel = _mainManager->TurnChangeLimitText();
  ShowLabel(changeLabel, false);
  // 10.
  ::PlayerTurnImageManager* banner = _mainManager->PlayerTurnImageManager();
  const bool ownTurnEnded = playerType == _playerType;
  if (ownTurnEnded) {
    // Worked out before _turnCnt goes up, because TurnsLeftAfter takes the number of the turn that
    // has just ended.
    const int showTurn = Rules::TurnsLeftAfter(_turnCnt);
    _turnCnt = _turnCnt + 1;
    lf::Text* turnLabel = _mainManager->TurnLimitText();
    SetLabel(turnLabel, std::to_string(showTurn));
    ShowLabel(turnLabel, false);
    ShowLabel(changeLabel, true);
    // While the banner runs, the change label stands in for the normal one. It takes the new
    // number at the banner's interval callback, and the end callback below swaps the labels back.
    if (banner) banner->SetIntervalCallback([changeLabel, showTurn] { SetLabel(changeLabel, std::to_string(showTurn)); });
  }
  // 11. A new turn starts with the seconds label in its normal look.
  _turnTimeLimit = Const::TURN_TIME;
  // Writes _turnTimeLimit into the label, so it has to follow the reset of that value.
  ResetTimeLimitLook();
  // 12.
  StopTimeLimitRoutine();
  // 13.
  if (banner) banner->SetTurnImage(myTurn);
  // 14.
  if (banner) {
    auto self = Self<ClientManager>();
    banner->SetCallback([self, ownTurnEnded] {
      ClientManager* m = self.get();
      if (!m) return;
      // The new clock starts when the banner is done, so the banner costs the player no time. An
      // earlier count is stopped first, or two would run on one label.
      m->StopTimeLimitRoutine();
      m->_turnTimeLimit = Const::TURN_TIME;
      m->StartTimeLimit();
      if (ownTurnEnded) {
        ShowLabel(m->_mainManager->TurnLimitText(), true);
        ShowLabel(m->_mainManager->TurnChangeLimitText(), false);
      }
    });
  }
  // 15.
  UpdatePlacementArea();
  // 16.
  _blockSetFlg = false;
}

void ClientManager::StartTimeLimit() {
  // A banner callback can still come in after the match has ended; the clock must not start again
  // then.
  if (_gameEndFlg) return;
  _turnTimeLimitRoutine = Run(TimeLimitCount());
}

// Takes back what TimeLimitCount changes in the last ten seconds: size, transparency and the move
// to the centre.
void ClientManager::ResetTimeLimitLook() {
  lf::Text* t = _mainManager ? _mainManager->TimeLimitText() : nullptr;
  if (!t) return;
  t->text = std::to_string(static_cast<int>(_turnTimeLimit));
  t->fontSize = kTimeFontSize;
  t->color.a = 1;
  if (auto* rect = t->node().Get<lf::UiRect>()) {
    rect->anchorMin = kTimeAnchor;
    rect->anchorMax = kTimeAnchor;
    rect->anchoredPosition = kTimePosition;
  }
}

// Ends the local turn without placing a piece. Both copies run a clock and call this at zero, but
// only the copy whose turn it is passes the first test, so one turn change is sent.
void ClientManager::PassTurn() {
  // 1.
  if (_playerType != _turnFlg) return;
  // A placed piece ends its turn by itself (line check, then the turn change);
  // a pass or time-out now would end the same turn twice.
  if (_blockSetFlg) {
    app().log().Info(kTag, "pass refused: a piece was placed in this turn");
    return;
  }
  if (_gameEndFlg || !BoardReady()) return;
  // 2.
  for (HoldBlock* h : _holdBlockList) h->Reset();
  // 3.
  Send("TurnChange", {static_cast<int32_t>(_playerType)});
}

// Keeps two measures of the same time. The dial, the warning and the end go by left, taken from
// the start time; the text shows _turnTimeLimit, which is reduced by each frame's length.
lf::Routine ClientManager::TimeLimitCount() {
  lf::Clock& clock = app().clock();
  lf::Text* label = _mainManager->TimeLimitText();
  ::TimeLimitClock* dial = _mainManager->TimeLimitClock();
  // 1.
  const float startTime = clock.Time();
  bool warned = false;
  while (true) {
    // 2.1 - 2.3
    _turnTimeLimit = _turnTimeLimit - clock.DeltaTime();
    float left = startTime + Const::TURN_TIME - clock.Time();
    // Written as a negated comparison, so that besides negative values a NaN becomes 0 too and
    // ends the count.
    if (!(left > 0)) left = 0;
    if (dial) dial->SetClock(Const::TURN_TIME, left);
    // 2.4
    if (left <= 0) {
      _turnTimeLimit = 0;
      if (label) {
        label->color.a = 1;
        label->text = "0";
        label->fontSize = kTimeFontSize;
        if (auto* rect = label->node().Get<lf::UiRect>()) {
          rect->anchorMin = kTimeAnchor;
          rect->anchorMax = kTimeAnchor;
          rect->anchoredPosition = kTimePosition;
        }
      }
      // On the waiting copy this returns at once, and the label stays at 0 until the other side's
      // turn change arrives.
      PassTurn();
      _turnTimeLimitRoutine = {};
      co_return;
    }
    // 2.5
    if (label) {
      label->text = std::to_string(static_cast<int>(_turnTimeLimit));
      if (left < kWarnSeconds) {
        // The size grows from 65 towards 85 within each second and then drops back: 9.75 s left
        // gives 70, 9.25 s gives 80.
        label->fontSize = (1 - (left - std::floor(left))) * 20 + 65;
        // The move to the centre is made once per count; only the size changes in every frame.
        if (!warned) {
          label->color.a = kWarnAlpha;
          if (auto* rect = label->node().Get<lf::UiRect>()) {
            rect->anchorMin = kWarnAnchor;
            rect->anchorMax = kWarnAnchor;
            rect->anchoredPosition = kWarnPosition;
          }
          warned = true;
        }
      }
    }
    // 2.6
    co_await lf::NextFrame{};
  }
}

// Stops a running count and moves the label back from the centre. Text, size and transparency stay
// as they are; ResetTimeLimitLook handles those. If the count has already finished, only the
// handle is dropped.
void ClientManager::StopTimeLimitRoutine() {
  if (!_turnTimeLimitRoutine.Running()) {
    _turnTimeLimitRoutine = {};
    return;
  }
  _turnTimeLimitRoutine.Stop();
  if (lf::Text* t = _mainManager ? _mainManager->TimeLimitText() : nullptr)
    if (auto* rect = t->node().Get<lf::UiRect>()) {
      rect->anchorMax = kTimeAnchor;
      rect->anchorMin = kTimeAnchor;
      rect->anchoredPosition = kTimePosition;
    }
  _turnTimeLimitRoutine = {};
}

// Reached only on the master's copy, so the rows passed on are the master's.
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
  // A flag of its own is needed: MoveBlock and TestWin set _gameEndFlg before they send the call,
  // so that flag cannot tell whether the result has been counted.
  _resultFlg = true;
  // 1.
  _gameEndFlg = true;
  // 2.
  std::string result = "Draw";
  // Read before Rating::Change below, or the summary could not show the difference.
  const int rateBefore = Common::Rating::Read(app().store(), app().log());
  // 3.
  const bool computer = _mainManager->ComputerMatch();
  // A draw takes neither branch: it plays no sound and leaves the rating, the gacha points and the
  // computer record as they were.
  if (!drawFlg && computer) {
    // Against the computer: its record of the level, and nothing else.
    const bool win = playerType == _playerType;
    if (::SoundManager* sm = _mainManager->SoundManager()) sm->PlayOnShot(win ? 2 : 3);
    Common::GameSettings::AddComputerResult(app().store(), app().log(), _mainManager->ComputerLevel(), win);
    result = win ? "Win" : "Lose";
  } else if (!drawFlg) {
    lf::SettingsStore& store = app().store();
    ::SoundManager* sm = _mainManager->SoundManager();
    const bool win = playerType == _playerType;
    if (sm) sm->PlayOnShot(win ? 2 : 3);
    store.Batch([&] {
      Common::Rating::Change(store, app().log(), win ? Common::Rating::kStep : -Common::Rating::kStep);
      if (win) store.SetInt(Const::PANEL_GACHA_POINT, store.GetInt(Const::PANEL_GACHA_POINT, 0) + 1);
    });
    result = win ? "Win" : "Lose";
  }
  // 4.
  if (::VictoryView* view = _mainManager->VictoryView()) {
    view->SetContent(result);
    // The last argument repeats the condition under which the gacha point was added above, so the
    // summary shows a point only when one was given.
    view->SetSummary(Summary(rateBefore, !drawFlg && !computer && playerType == _playerType));
  }
  // 5.
  if (lf::Animator* a = _mainManager->GameEndAnimator()) a->Play("VictoryText_GameEnd");
  // 6.
  StopTimeLimitRoutine();
  // 7.
  Raise(EEventType::EndGame, std::string());
}

// Call it after the result is stored: rateAfter is read from the store here, while rateBefore has
// to come from the caller.
ResultSummary ClientManager::Summary(int rateBefore, bool won) const {
  ResultSummary s;
  s.ownRows = _territoryLineNum;
  s.enemyRows = kRows - _territoryLineNum;
  s.rateBefore = rateBefore;
  s.rateAfter = Common::Rating::Read(app().store(), app().log());
  s.gachaPoints = won ? 1 : 0;
  using R = ResultSummary::EEndReason;
  // The order decides: holding 8 rows or none comes first, whatever the last turn was. After that
  // an empty last turn counts as TimeOut, also when the player passed, since both leave no piece
  // placed.
  s.reason = _territoryLineNum == kRows || _territoryLineNum == 0 ? R::EightRows
             : _lastTurnEmptyFlg                                 ? R::TimeOut
                                                                 : R::TurnsUsedUp;
  return s;
}

// Sends a win for this side over the normal GameEnd call. The flag is set first, so a turn change
// still on its way is ignored.
void ClientManager::TestWin() {
  if (!BoardReady()) return;
  _gameEndFlg = true;
  Send("GameEnd", {static_cast<int32_t>(_playerType), false});
}
