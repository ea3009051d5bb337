// TwoCopies: two running copies of the game in one process, on one in-memory
// room hub, each with its own temporary settings store and seed, on the fixed
// 1/60 s clock, with the Main screen loaded.
//
//   TwoCopies tc;                       // A starts first, so A is the master
//   tc.StepUntil([&]{ return ...; }, 600);
//   Drop(tc.A(), 0, 0, 3);              // hand piece 0, reference cell on (0, 3)
//
// Both copies step in lockstep; A always steps first within a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/App.h"

class MainManager;
class ClientManager;
namespace lf { class MemoryRoomHub; }

struct TwoCopiesOptions {
  uint64_t seedA = 1;
  uint64_t seedB = 2;
  // Hand-over into the Main screen (as the Title screen would leave it).
  std::string passwordA, passwordB;
  bool debugA = false, debugB = false;
  // Runs on each App before "Main" is loaded (seed the store, args, ...).
  std::function<void(lf::App&)> beforeLoad;
  // Load B's Main screen at once (false: the test starts it with StartB()).
  bool startB = true;
  // ws://host:port of a room server: the copies meet there over WebSocket
  // instead of on the in-memory hub. The network runs on the wall clock, so
  // wait with StepUntilFor.
  std::string server;
  // B's own address of that server (a proxy in front of it); empty: `server`.
  std::string serverB;
};

class TwoCopies {
 public:
  explicit TwoCopies(TwoCopiesOptions options = {});
  ~TwoCopies();
  TwoCopies(const TwoCopies&) = delete;
  TwoCopies& operator=(const TwoCopies&) = delete;

  lf::App& A() { return *a_; }
  lf::App& B() { return *b_; }
  lf::App& Other(lf::App& app) { return &app == a_.get() ? *b_ : *a_; }

  // Loads B's Main screen (when startB was false).
  void StartB();
  void Step(int frames = 1);
  // Steps both until pred() holds or maxFrames have run; returns pred().
  bool StepUntil(const std::function<bool()>& pred, int maxFrames);
  // Steps both until pred() holds, giving the network a moment between frames,
  // for at most `seconds` of wall time; returns pred().
  bool StepUntilFor(const std::function<bool()>& pred, double seconds);
  // Steps until both copies have created the match and run their intros to GameStart's banner.
  bool StepUntilMatchCreated(int maxFrames = 600);
  bool StepUntilPlaying(int maxFrames = 1200);

  const std::string& Dir() const { return dir_; }
  std::shared_ptr<lf::MemoryRoomHub> Hub() const { return hub_; }

 private:
  std::unique_ptr<lf::App> MakeApp(const std::string& name, uint64_t seed);
  void Load(lf::App& app, const std::string& password, bool debug);

  TwoCopiesOptions opts_;
  std::string dir_;
  std::shared_ptr<lf::MemoryRoomHub> hub_;
  std::unique_ptr<lf::App> a_, b_;
  bool bStarted_ = false;
  int64_t frames_ = 0, hubMs_ = 0;
};

// The screen root and the match controller of a copy (nullptr when absent).
MainManager* MainOf(lf::App& app);
ClientManager* ClientOf(lf::App& app);

// World position of the centre of board cell (row, col) as the copy sees it.
lf::Vec2 CellCenterWorld(lf::App& app, int row, int col);

// Drops hand piece handIndex with its reference cell on board cell (row, col)
// through the real pointer path: press on the piece, drag in steps, release,
// stepping frames between (only this copy steps; pass `both` to step both).
void Drop(lf::App& app, int handIndex, int row, int col, TwoCopies* both = nullptr);
