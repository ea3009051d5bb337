// A copy of the game in a match against a forged opponent: a bare room-service
// client in the same in-memory hub that sends whatever the input says (player
// cards, handshake and end events, every remote call of the match with any
// arguments, unknown calls and codes), leaves or drops, while the copy plays
// on frame by frame and its player passes. The copy must never crash, must
// take the opponent's name from the first card that splits, and must keep its
// board and its stored rating in shapes the rules can produce.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Const.h"
#include "common/Rating.h"
#include "main_screen/MainLayout.h"
#include "main_screen/MainManager.h"
#include "match/ClientManager.h"
#include "platform/App.h"
#include "platform/MemoryRoomService.h"
#include "platform/Node.h"
#include "platform/SettingsStore.h"
#include "tests/fuzz/support/FuzzApp.h"
#include "tests/fuzz/support/FuzzInput.h"

namespace {

using Common::Const;

const char* const kMethods[] = {"GameStart",  "UpdateBlock", "PlayBlockTapSound", "DeleteBlock",
                                "TurnChange", "GameEnd",     "TestWin"};

int SmallInt(lf::FuzzInput& in) {
  const uint8_t b = in.Byte();
  if (b < 192) return b % 20 - 2;  // sides, rows, columns, line counts and just outside them
  return static_cast<int32_t>(in.U32());
}

BoardGrid Grid(lf::FuzzInput& in) {
  const uint8_t shape = in.Byte();
  BoardGrid g = Common::MakeGrid();
  if (shape >= 240) {  // another shape
    g.resize(shape % 10);
    for (auto& row : g) row.resize(in.Byte() % 10);
  }
  const int fill = in.Byte() % 4;  // mostly 0, 1 and 2
  const int cells = in.Byte() % 65;
  for (auto& row : g)
    for (int& v : row) v = fill == 3 ? 0 : fill;
  for (int i = 0; i < cells && !in.Empty(); ++i) {
    const uint8_t rc = in.Byte();
    if (g.empty()) break;
    auto& row = g[(rc >> 4) % g.size()];
    if (row.empty()) continue;
    row[(rc & 15) % row.size()] = in.Byte() < 240 ? in.Byte() % 3 : SmallInt(in);
  }
  return g;
}

lf::Value Arg(lf::FuzzInput& in) {
  switch (in.Byte() % 8) {
    case 0:
    case 1: return static_cast<int32_t>(SmallInt(in));
    case 2: return in.Bool();
    case 3:
    case 4: return Grid(in);
    case 5: {  // the grid's bytes as they travel, or a payload of another length
      const uint8_t b = in.Byte();
      std::vector<uint8_t> bytes = in.Blob(b < 200 ? 256 : b);
      bytes.resize(b < 200 ? 256 : bytes.size());
      return lf::Custom{static_cast<uint8_t>(b % 50 == 0 ? in.Byte() % 128 : 67), std::move(bytes)};
    }
    case 6: return in.String(64);
    default: return std::monostate{};
  }
}

// A card: name, rating and skin joined by ':', each part built or taken as it comes.
std::string Card(lf::FuzzInput& in) {
  const uint8_t form = in.Byte();
  if (form >= 224) return in.String(255);
  std::string name = form % 3 == 0 ? in.String(40) : std::string("rival");
  std::string rate = form % 5 == 0 ? in.String(12) : std::to_string(static_cast<int64_t>(SmallInt(in)) * 37 + 1500);
  std::string skin = form % 7 == 0 ? in.String(8) : std::to_string(SmallInt(in));
  return name + ":" + rate + ":" + skin;
}

// What the card parser must give: the last two ':'-separated fields are the
// rating and the skin, everything before them (':' included) the name.
bool ExpectedName(const std::string& text, std::string& name, std::string& skin) {
  const size_t last = text.rfind(':');
  if (last == std::string::npos || last == 0) return false;
  const size_t mid = text.rfind(':', last - 1);
  if (mid == std::string::npos) return false;
  name = text.substr(0, mid);
  skin = text.substr(last + 1);
  return true;
}

void CheckState(lf::App& app) {
  ClientManager* cm = app.FindOfType<ClientManager>();
  if (cm && cm->Initialised()) {
    LF_FUZZ_CHECK(Const::IsSide(cm->TurnFlg()));
    LF_FUZZ_CHECK(cm->TurnCnt() >= 1 && cm->TurnCnt() <= Const::GAME_END_TURN + 1);
    LF_FUZZ_CHECK(cm->TerritoryLineNum() >= 0 && cm->TerritoryLineNum() <= Const::NUM_HEIGHT);
    LF_FUZZ_CHECK(cm->AreaList().size() == static_cast<size_t>(Const::NUM_HEIGHT));
    for (const auto& row : cm->AreaList()) LF_FUZZ_CHECK(row.size() == static_cast<size_t>(Const::NUM_WIDTH));
    LF_FUZZ_CHECK(cm->TurnTimeLimit() <= Const::TURN_TIME);
  }
  // Whatever happened, the stored rating is still a whole number and the points are not negative.
  int rate = 0;
  LF_FUZZ_CHECK(Common::Rating::ParseDecimalInt(app.store().GetString(Const::PLAYER_RATE_KEY, "1500"), rate));
  LF_FUZZ_CHECK(app.store().GetInt(Const::PANEL_GACHA_POINT, 0) >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lf::FuzzInput in(data, size);
  auto hub = lf::MakeMemoryRoomHub();
  auto app = lf::MakeFuzzApp(in.U32());
  app->SetRoomService(lf::MakeMemoryRoomService(hub, app->log()));
  MainLayout::Register(*app);
  app->RegisterScreen("Title", [](lf::App& a) { a.NewNode("TitleStandIn"); });
  app->store().SetString(Const::PLAYER_NAME_KEY, in.Bool() ? in.String(20) : std::string("player"));
  // Any stored rating the game itself could have written (a whole number in int range).
  const int64_t rate = std::clamp<int64_t>(static_cast<int64_t>(SmallInt(in)) * 100 + 1500, INT_MIN, INT_MAX);
  app->store().SetString(Const::PLAYER_RATE_KEY, std::to_string(rate));

  lf::Log peerLog("peer", false);
  auto peer = lf::MakeMemoryRoomService(hub, peerLog);
  const bool peerFirst = in.Bool();  // the forged copy makes the room and is the master
  peer->Connect("v1.0.0");
  peer->Poll();
  if (peerFirst) {
    lf::RoomOptions o;
    o.maxPlayers = 2;
    peer->JoinOrCreateRoom("random_room7", o);
    peer->Poll();
  }
  app->LoadScreenNow("Main");
  auto* mm = app->FindOfType<MainManager>();
  if (!mm) return 0;
  app->StepUntil([&] { return app->rooms().InRoom(); }, 120);
  if (!peerFirst) {
    peer->JoinRandomRoom();
    peer->Poll();
  }
  app->StepUntil([&] { peer->Poll(); return mm->GameCreated(); }, 120);
  LF_FUZZ_CHECK(mm->GameCreated());

  const bool trace = std::getenv("LF_FUZZ_LOG") != nullptr;
  bool cardSent = false, cardChecked = false;
  std::string expectName, expectSkin;
  // Sends an event; the first card that splits is the one the copy must take.
  auto raise = [&](uint8_t code, const lf::Value& content) {
    const auto* text = std::get_if<std::string>(&content);
    if (code == static_cast<uint8_t>(ClientManager::EEventType::PlayerName) && text && !cardSent && peer->InRoom() &&
        ExpectedName(*text, expectName, expectSkin))
      cardSent = true;
    peer->RaiseEvent(code, content);
  };
  for (int step = 0; step < 96 && !in.Empty(); ++step) {
    switch (in.Byte() % 10) {
      case 0: raise(static_cast<uint8_t>(ClientManager::EEventType::PlayerName), Card(in)); break;
      case 1: raise(static_cast<uint8_t>(ClientManager::EEventType::StartAnimationEnd), in.Bool() ? lf::Value(true) : Arg(in)); break;
      case 2: raise(static_cast<uint8_t>(ClientManager::EEventType::EndGame), in.Bool() ? lf::Value(std::string()) : Arg(in)); break;
      case 3: raise(in.Byte(), Arg(in)); break;
      case 4:
      case 5: {
        const uint8_t m = in.Byte();
        const std::string method = m < 240 ? kMethods[m % 7] : in.String(20);
        lf::Args args;
        const int n = in.Byte() % 6;
        for (int i = 0; i < n; ++i) args.push_back(Arg(in));
        peer->Rpc(in.Byte() < 250 ? 1 : SmallInt(in), method, args);
        break;
      }
      case 6: {
        const uint8_t b = in.Byte();
        if (b == 0xD0) hub->Drop(*peer);
        else if (b == 0x1E && peer->InRoom()) peer->LeaveRoom();
        break;
      }
      case 7:
        if (ClientManager* cm = app->FindOfType<ClientManager>()) cm->PassTurn();
        break;
      default: break;
    }
    const int frames = 1 + in.Byte() % 64;
    for (int f = 0; f < frames && !app->Quitting(); ++f) {
      app->Step();
      peer->Poll();
    }
    CheckState(*app);
    if (trace)
      if (ClientManager* cm = app->FindOfType<ClientManager>())
        std::fprintf(stderr, "step %d: turn %d of side %d, rows %d, intro done %d, opponent \"%s\", clock %d, ended %d\n",
                     step, cm->TurnCnt(), cm->TurnFlg(), cm->TerritoryLineNum(), cm->InitFlg(),
                     cm->EnemyPlayerName().c_str(), cm->TimeLimitRunning(), cm->GameEndFlg());
    if (cardSent && !cardChecked) {
      cardChecked = true;
      ClientManager* cm = app->FindOfType<ClientManager>();
      if (cm && cm->Initialised() && app->rooms().InRoom()) {
        LF_FUZZ_CHECK(cm->EnemyPlayerName() == expectName);
        int skin = 0;
        if (!Common::Rating::ParseDecimalInt(expectSkin, skin)) skin = 0;
        LF_FUZZ_CHECK(cm->EnemyPanelID() == skin);
      }
    }
  }
  app.reset();  // the scene unsubscribes before the services go
  return 0;
}
