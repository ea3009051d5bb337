// The match controller's remote calls: each one the other copy sends is
// checked here, its shape first and then the rules' verdict, before it reaches
// the board; then the call runs (ClientManager.cpp and the Match*.cpp files).
#include "common/BoardGrid.h"
#include "match/ClientManager.h"
#include "match/ClientManagerParts.h"
#include "match/MatchScreen.h"
#include "match/RoomView.h"
#include "net/BlockSerializer.h"
#include "platform/App.h"

using Common::Const;
using namespace ClientManagerParts;

namespace {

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

void Bad(ClientManager* m, const RoomView::Call& c, const char* why) {
  m->app().log().Warnf(kTag, "remote call {} from actor {} ignored: {}", c.method, c.sender, why);
}

// The side a call names must be its sender's.
int SenderSide(const ClientManager* m, const RoomView::Call& c) {
  return c.fromSelf ? m->PlayerTypeint() : static_cast<int>(Const::Other(m->PlayerTypeint()));
}

// Checks shared by the calls that name a side; null when the side is the sender's.
const char* SideProblem(const ClientManager* m, const RoomView::Call& c, int side) {
  if (!Const::IsSide(side)) return "side is not 1 or 2";
  if (side != SenderSide(m, c)) return "side is not the sender's";
  return nullptr;
}

}  // namespace

void ClientManager::RegisterRemoteCalls() {
  if (_rpcRegistered || !_roomView) return;
  _rpcRegistered = true;
  // Everything that arrives is checked before it reaches the rules: the other copy is outside input.
  using Check = void (ClientManager::*)(const RoomView::Call&);
  auto add = [this](const char* method, Check check) {
    auto self = Self<ClientManager>();
    _roomView->AddHandler(method, [self, check](const RoomView::Call& c) {
      if (ClientManager* m = self.get()) (m->*check)(c);
    });
  };
  add("GameStart", &ClientManager::CheckGameStart);
  add("UpdateBlock", &ClientManager::CheckUpdateBlock);
  add("PlayBlockTapSound", &ClientManager::CheckBlockTap);
  add("DeleteBlock", &ClientManager::CheckDeleteBlock);
  add("TurnChange", &ClientManager::CheckTurnChange);
  add("GameEnd", &ClientManager::CheckGameEnd);
}

void ClientManager::CheckGameStart(const RoomView::Call& c) {
  if (!BoardReady()) return Bad(this, c, "no match yet");
  // Only the master starts the match.
  if (c.fromSelf != (_playerType == Const::MASTER)) return Bad(this, c, "not sent by the master");
  if (_gameStartFlg) return Bad(this, c, "the match has started already");
  if (!Judge("GameStart", c.fromSelf, _rules.Start(SenderSide(this, c)))) return;
  GameStart();
}

void ClientManager::CheckUpdateBlock(const RoomView::Call& c) {
  BoardGrid grid;
  int side = 0;
  if (c.args.size() != 2 || !GridArg(c.args[0], grid) || !IntArg(c.args[1], side)) return Bad(this, c, "bad arguments");
  if (const char* why = SideProblem(this, c, side)) return Bad(this, c, why);
  if (!Common::IsBoardShape(grid)) return Bad(this, c, "grid is not 8 x 8");
  for (const auto& row : grid)
    for (int v : row)
      if (v != 0 && v != side) return Bad(this, c, "grid cell is neither 0 nor the placing side");
  if (!BoardReady()) return Bad(this, c, "no match yet");
  if (!Judge("UpdateBlock", c.fromSelf, _rules.Place(side, CellsOf(grid)))) return;
  UpdateBlock(grid, static_cast<PLAYER_TYPE>(side));
}

void ClientManager::CheckBlockTap(const RoomView::Call& c) {
  int side = 0, x = 0, y = 0;
  if (c.args.size() != 3 || !IntArg(c.args[0], side) || !IntArg(c.args[1], x) || !IntArg(c.args[2], y))
    return Bad(this, c, "bad arguments");
  if (const char* why = SideProblem(this, c, side)) return Bad(this, c, why);
  if (x < 0 || x >= kCols || y < 0 || y >= kRows) return Bad(this, c, "tap outside the board");
  if (!BoardReady()) return Bad(this, c, "no match yet");
  PlayBlockTapSound(static_cast<PLAYER_TYPE>(side), x, y);
}

void ClientManager::CheckDeleteBlock(const RoomView::Call& c) {
  BoardGrid list, panels;
  int side = 0, lines = 0;
  if (c.args.size() != 4 || !GridArg(c.args[0], list) || !GridArg(c.args[1], panels) || !IntArg(c.args[2], side) ||
      !IntArg(c.args[3], lines))
    return Bad(this, c, "bad arguments");
  if (const char* why = SideProblem(this, c, side)) return Bad(this, c, why);
  if (!Common::IsBoardGrid(list, 0, 1)) return Bad(this, c, "cleared-cell grid is not 8 x 8 of 0 and 1");
  if (!Common::IsBoardGrid(panels, Const::MASTER, Const::GUEST)) return Bad(this, c, "owner grid is not 8 x 8 of 1 and 2");
  if (lines < 1 || lines > kMaxLineCnt) return Bad(this, c, "line count outside 1 ... 16");
  if (!BoardReady()) return Bad(this, c, "no match yet");
  if (!Judge("DeleteBlock", c.fromSelf, _rules.Clear(side, CellsOf(list), CellsOf(panels), lines))) return;
  DeleteBlock(list, panels, static_cast<PLAYER_TYPE>(side), lines);
}

void ClientManager::CheckTurnChange(const RoomView::Call& c) {
  int side = 0;
  if (c.args.size() != 1 || !IntArg(c.args[0], side)) return Bad(this, c, "bad arguments");
  if (const char* why = SideProblem(this, c, side)) return Bad(this, c, why);
  if (!BoardReady()) return Bad(this, c, "no match yet");
  if (!Judge("TurnChange", c.fromSelf, _rules.EndTurn(SenderSide(this, c), side))) return;
  TurnChange(static_cast<PLAYER_TYPE>(side));
}

void ClientManager::CheckGameEnd(const RoomView::Call& c) {
  int side = 0;
  bool draw = false;
  if (c.args.size() != 2 || !IntArg(c.args[0], side) || !BoolArg(c.args[1], draw)) return Bad(this, c, "bad arguments");
  if (!Const::IsSide(side)) return Bad(this, c, "side is not 1 or 2");
  if (!BoardReady()) return Bad(this, c, "no match yet");
  if (!Judge("GameEnd", c.fromSelf, _rules.End(SenderSide(this, c), side, draw))) return;
  GameEnd(static_cast<PLAYER_TYPE>(side), draw);
}

bool ClientManager::Judge(const char* method, bool fromSelf, Rules::Reject why) {
  if (why == Rules::Reject::None) return true;
  // The solo test start plays without turns; there is nobody to check.
  if (_screen && _screen->DebugMatch()) return true;
  if (fromSelf) {
    app().log().Warnf(kTag, "own remote call {} does not follow the rules ({}); run all the same", method,
                      Rules::ReasonText(why));
    return true;
  }
  app().log().Warnf(kTag, "remote call {} from the other copy ignored: {}", method, Rules::ReasonText(why));
  return false;
}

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
