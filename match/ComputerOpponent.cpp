/*
 * Drives a second in-process copy of the game from the player's own frames. Begin swaps in an
 * in-memory room service and MakeComputer builds the copy on the same hub. OnFrame then loads the
 * copy's Main screen and steps it, until the Title screen leads to End, which undoes the swap. The
 * player callback has to be installed before Begin, since MakeComputer calls it while building.
 */
#include "match/ComputerOpponent.h"

#include "common/Const.h"
#include "common/GameSettings.h"
#include "platform/App.h"
#include "platform/MemoryRoomService.h"
#include "platform/Node.h"
#include "platform/RoomService.h"
#include "platform/SettingsStore.h"

namespace {
constexpr const char* kTag = "computer";
constexpr const char* kNodeName = "ComputerOpponent";
ComputerOpponent::Player g_player = nullptr;  // one per process, set before any copy is made
}  // namespace

void ComputerOpponent::SetPlayer(Player player) { g_player = player; }

// Defined here because the header only forward-declares the types its unique_ptr members delete.
ComputerOpponent::~ComputerOpponent() = default;

ComputerOpponent* ComputerOpponent::Find(lf::App& app) {
  lf::Node* n = app.FindNode(kNodeName);
  return n ? n->Get<ComputerOpponent>() : nullptr;
}

ComputerOpponent* ComputerOpponent::Begin(lf::App& app, int level) {
  ComputerOpponent* c = Find(app);
  // A repeated Begin keeps the hub and the swap; swapping again would overwrite _setAside and lose
  // the player's own service.
  if (!c) {
    lf::Node* n = app.NewNode(kNodeName);
    app.KeepAcrossScreens(n);
    c = n->Add<ComputerOpponent>();
    c->_hub = lf::MakeMemoryRoomHub();
    // Whatever keeps the player's online matches keeps these too (the records folder, --record).
    std::shared_ptr<lf::MessageTap> records = app.HasRoomService() ? app.rooms().RecordTap() : nullptr;
    c->_setAside = app.SwapRoomService(lf::MakeMemoryRoomService(c->_hub, app.log(), std::move(records)));
  }
  // An out-of-range level falls back to 1, so -1 plays as 1.
  c->_level = level < 0 || level >= Common::GameSettings::kComputerLevels ? 1 : level;
  c->MakeComputer();
  return c;
}

void ComputerOpponent::NewMatch() {
  // Right after Begin the copy has not loaded Main yet, so it is kept for the first match.
  if (_computerLoaded) MakeComputer();
}

void ComputerOpponent::MakeComputer() {
  _computer.reset();  // the last match's copy goes, and leaves its room
  _computerLoaded = false;
  lf::App& player = app();
  lf::AppOptions o;
  o.name = "computer";
  o.headless = true;
  // Drawn from the player's generator, so a repeated player seed can repeat the computer's too.
  o.seed = player.random().Next();
  o.fixedClock = player.clock().Fixed();
  o.fixedStep = player.clock().Step();
  o.logToStderr = false;
  _computer = std::make_unique<lf::App>(o);
  lf::App& c = *_computer;
  c.args["headless"] = "1";
  c.args["no-ads"] = "1";
  c.SetStore(lf::SettingsStore::OpenMemory(c.log()));
  c.store().SetString(Common::Const::PLAYER_NAME_KEY, Common::GameSettings::ComputerName(_level));
  c.store().SetInt(Common::Const::TUTORIAL_PLAY_KEY, 1);
  c.SetRoomService(lf::MakeMemoryRoomService(_hub, c.log()));
  if (g_player) {
    g_player(c, _level);
  } else {
    player.log().Error(kTag, "no computer player is installed: the computer's copy will not play");
  }
  player.log().Info(kTag, "a match against " + Common::GameSettings::ComputerName(_level) + " in this process");
}

void ComputerOpponent::End() {
  if (_setAside) app().SetRoomService(std::move(_setAside));
  _computer.reset();
  app().log().Info(kTag, "back on the title screen: the computer's copy is gone");
  app().Destroy(&node());
}

void ComputerOpponent::OnFrame() {
  if (app().CurrentScreen() == "Title") {
    End();
    return;
  }
  if (!_computer) return;
  // The computer looks for the room the player waits in, so the player moves first.
  if (!_computerLoaded && app().rooms().InRoom()) {
    _computerLoaded = true;
    _computer->LoadScreenNow("Main");
  }
  if (_computerLoaded) _computer->Step();
}
