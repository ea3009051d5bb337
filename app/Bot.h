// Bot: a copy that plays by itself through the real pointer path (design
// pixels into app.input(), as a finger would), the opponent of a lone player
// and the load of our end-to-end tests.
//
//   Node* n = app.NewNode("Bot");  app.KeepAcrossScreens(n);
//   n->Add<Bot>()->matches = 3;
//
// On the Title screen it presses start; in a match, on its own turn, it drops
// the hand piece that clears the most lines, then the one touching the most of
// its own blocks, and passes when nothing fits (the Normal level). Easy plays
// any legal drop and sees a clear only every other time; Hard weighs each drop by
// the rows it takes against the most lines any piece could clear for the
// opponent on the board it leaves, and passes when every drop hands the
// opponent more than it gains. After a result it presses
// retry until `matches` results are in, then quits the App; where REMATCH is on
// offer it plays the same opponent again instead (the master offers, either accepts). Only a result
// counts: when the popup shows the exit view (the opponent left) or the
// network error view it presses its Title button and, on the Title screen,
// starts searching again (after a network error with a growing pause, so it
// reconnects once the server is back). With quitWithoutResult it quits on the
// Title screen instead (end-to-end tests of those views).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Math.h"
#include "rules/Board.h"

namespace lf {
class Button;
class Random;
}
class ClientManager;
class HoldBlock;
class MainManager;
class RematchOffer;

class Bot : public lf::Component {
 public:
  enum class Level { Easy = 0, Normal = 1, Hard = 2 };
  Level level = Level::Normal;
  int matches = 1;             // results to play before quitting
  bool quitWithoutResult = false;  // after an exit or network error view: quit, not search again
  int thinkFrames = 20;        // pause before each move, so that a watcher can follow
  // When thinkMaxSeconds > 0: each move's pause is drawn from [min, max] seconds
  // of game time instead (a human pace, for a player facing the bot).
  float thinkMinSeconds = 0.0f, thinkMaxSeconds = 0.0f;
  // Seconds an offered rematch waits before this bot accepts it (screenshots of the offer).
  float answerAfterSeconds = 0.0f;

  // Where the bot's finger goes: app.input() unless set. A page under test
  // takes it instead and presses the real pointer there (kind 0 down, 1 move,
  // 2 up; design pixels); pointerBusy holds the bot until that has happened.
  std::function<void(int kind, lf::Vec2 at)> pointerOut;
  std::function<bool()> pointerBusy;
  int MatchesPlayed() const { return _played; }
  int Searches() const { return _searches; }  // presses of start on the Title screen
  const std::string& LastResult() const { return _lastResult; }

  // A drop the bot would make now: hand slot and the board cell of the piece's reference cell.
  struct Move {
    int slot = -1, row = 0, col = 0;
    int lines = 0, touching = 0;
  };
  // The best legal drop for the local side, or slot -1 when nothing fits.
  static Move ChooseMove(const ClientManager& cm, const std::vector<std::pair<int, int>>& refused = {});
  // The drop a level makes (slot -1: pass). Easy draws on `random`.
  static Move ChooseMoveAt(Level level, const ClientManager& cm, lf::Random& random,
                           const std::vector<std::pair<int, int>>& refused = {});
  // Every legal drop of the hand, with its lines and touching counts.
  static std::vector<Move> LegalMoves(const ClientManager& cm, const std::vector<std::pair<int, int>>& refused = {});
  // The most lines one piece of the catalogue could clear for `side` on `blocks` (side's numbering).
  static int BestReplyLines(const Rules::Cells& blocks, int side);

 protected:
  void OnFrame() override;

 private:
  struct Step {
    enum Kind { Down, MoveTo, Up, Wait } kind;
    lf::Vec2 at;
  };
  void OnTitle();
  void OnMain();
  void Tap(const lf::Button* b);
  bool Tappable(const lf::Button* b) const;
  // After a result with REMATCH on offer: the master offers, either accepts an
  // offer; true while that keeps the bot on the result view (no retry).
  bool OnRematch(RematchOffer& ro, const ClientManager& cm);
  void Drop(MainManager& mm, HoldBlock& hb, int row, int col);
  void Finish(const std::string& why);
  int ThinkFrames();

  std::deque<Step> _script;
  int _wait = 0;
  int _played = 0;
  bool _finished = false;     // quit when back on the Title screen
  bool _titleTapped = false;
  bool _movieSkipped = false;
  bool _resultCounted = false;
  lf::Ref<MainManager> _main;  // the Main screen root the flags above belong to
  bool _popupHandled = false;
  int _searches = 0;
  int _errorsInARow = 0;      // network errors since the last match that began
  int _titleWait = 0;         // frames to wait on the Title screen before pressing start
  std::string _screen;
  std::string _lastResult;
  // The move under way: its turn, and refused drops of this turn.
  int _moveTurn = -1;
  int _moveWait = 0;
  std::vector<std::pair<int, int>> _refused;  // (slot, row * 16 + col) tried this turn
  int _lastMoveSlot = -1;
  int _lastMoveKey = 0;
  bool _passing = false;
};
