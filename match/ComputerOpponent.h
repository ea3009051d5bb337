// ComputerOpponent: the computer as the opponent, in this process. It runs a
// second, headless copy of the game (its own settings in memory, no window,
// sound or adverts) whose Bot plays at the chosen level under the name
// "Computer (Easy)" and so on, and puts both copies on an in-memory room hub
// of their own: no server, no network. The player's own room service is set
// aside meanwhile and given back once the player is on the Title screen again.
// The match itself is the game's own, on both copies, and the player's record
// of it is kept as an online match's is (the service's RecordTap passes over).
//
//   ComputerOpponent::Begin(app(), level);   // on the Title screen, before "Main" loads
//   ComputerOpponent::Find(app())->NewMatch();  // each Main screen of the run
//
// The swap of room services happens while no screen listens to them (between
// the Title and the Main screen, and back). The computer's copy steps once in
// each of the player's frames, on the same kind of clock; it loads its Main
// screen once the player waits in a room, so the player is the master and
// moves first. A retry plays a new copy on the same hub.
#pragma once

#include <memory>

#include "platform/Component.h"

namespace lf {
class App;
class MemoryRoomHub;
class RoomService;
}  // namespace lf

class ComputerOpponent : public lf::Component {
 public:
  static constexpr float kThinkMinSeconds = 0.8f;
  static constexpr float kThinkMaxSeconds = 2.0f;

  // Sets the player's service aside and makes the computer's copy at `level`
  // (0 Easy, 1 Normal, 2 Hard). Called with no screen listening to the room service.
  static ComputerOpponent* Begin(lf::App& app, int level);
  // A Main screen starts: after a finished match, a fresh copy of the computer.
  void NewMatch();
  static ComputerOpponent* Find(lf::App& app);

  // What makes the computer's copy play: set once by the app layer, which owns
  // the screens and the bot (app/ComputerPlayer.h). It gets the copy, with its
  // settings and room service, and the level, and registers the copy's screens
  // and adds its Bot; without one the copy cannot load a screen.
  using Player = void (*)(lf::App& copy, int level);
  static void SetPlayer(Player player);

  lf::App* Computer() const { return _computer.get(); }
  int Level() const { return _level; }

  ~ComputerOpponent() override;

 protected:
  void OnFrame() override;

 private:
  void MakeComputer();
  void End();

  std::shared_ptr<lf::MemoryRoomHub> _hub;
  std::unique_ptr<lf::App> _computer;
  std::unique_ptr<lf::RoomService> _setAside;  // the player's own service, while the computer plays
  int _level = 1;
  bool _computerLoaded = false;
};
