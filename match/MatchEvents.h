// MatchEvents: what happens in a match, raised by the match controller once it
// has applied the rules' verdict, for the views (and tests) that follow it.
// Each event names the sides as this copy numbers them and its grids in this
// copy's view; `local` is true when this copy's player did it.
//
//   int id = clientManager->Events().captured.Subscribe([](const MatchEvents::Captured& e) { ... });
//   clientManager->Events().captured.Unsubscribe(id);
//
// Handlers run at once, in the order they subscribed, inside the controller's
// step; a handler may unsubscribe itself.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/BoardGrid.h"

template <class Event>
class MatchSignal {
 public:
  int Subscribe(std::function<void(const Event&)> fn) {
    _handlers.emplace_back(++_lastId, std::move(fn));
    return _lastId;
  }
  void Unsubscribe(int id) {
    for (auto it = _handlers.begin(); it != _handlers.end(); ++it)
      if (it->first == id) {
        _handlers.erase(it);
        return;
      }
  }
  void Raise(const Event& e) const {
    if (_handlers.empty()) return;
    const auto handlers = _handlers;  // a handler may unsubscribe while this runs
    for (const auto& h : handlers) h.second(e);
  }

 private:
  std::vector<std::pair<int, std::function<void(const Event&)>>> _handlers;
  int _lastId = 0;
};

struct MatchEvents {
  // A piece was put on the board (grid: the placing side at its cells).
  struct Placed {
    int side;
    bool local;
    BoardGrid grid;
  };
  // Full lines were cleared (grid: 1 on the cleared cells).
  struct Cleared {
    int side;
    bool local;
    int lines;
    BoardGrid grid;
  };
  // The clearer took rows: this copy's row count went from rowsBefore to rowsAfter.
  struct Captured {
    bool local;
    int lines;
    int rowsBefore;
    int rowsAfter;
  };
  // The turn went to `mover`.
  struct TurnChanged {
    int mover;
    bool myTurn;
  };
  // The result: "Win", "Lose" or "Draw" for this copy.
  struct Ended {
    int winner;
    bool draw;
    std::string result;
  };

  MatchSignal<Placed> placed;
  MatchSignal<Cleared> cleared;
  MatchSignal<Captured> captured;
  MatchSignal<TurnChanged> turnChanged;
  MatchSignal<Ended> ended;
};
