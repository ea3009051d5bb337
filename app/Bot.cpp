#include "app/Bot.h"

#include <algorithm>
#include <cmath>

#include "main_screen/MainManager.h"
#include "main_screen/PassView.h"
#include "main_screen/PopupView.h"
#include "main_screen/RematchOffer.h"
#include "main_screen/VictoryView.h"
#include "match/Area.h"
#include "match/ClientManager.h"
#include "pieces/Block.h"
#include "pieces/PieceCatalogue.h"
#include "pieces/HoldBlock.h"
#include "pieces/PlacementBlock.h"
#include "platform/App.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Node.h"
#include "platform/Random.h"
#include "platform/Scene.h"
#include "title/MovieManager.h"
#include "title/TitleSceneManager.h"

namespace {

constexpr const char* kTag = "bot";
constexpr int kBoard = 8;
constexpr float kStart = -2.24f, kCell = 0.64f;
constexpr int kDropSettleFrames = 30;  // a drop that has not taken by then was refused
constexpr int kFramesPerSecond = 60;
constexpr int kFirstErrorPause = 3 * kFramesPerSecond;  // before searching again after a network error
constexpr int kLongestErrorPause = 30 * kFramesPerSecond;

// Where a button takes the pointer: its own rectangle, or (a faded button) its image's below it.
const lf::UiRect* TargetRect(const lf::Button& b) {
  if (const auto* r = b.node().Get<lf::UiRect>()) return r;
  return b.node().FindInChildren<lf::UiRect>();
}

// A point of the hold parent's frame whose snap lands on cell index k (the snap truncates towards zero).
float SnapPoint(int k) { return (static_cast<float>(k) + (k >= 0 ? 0.15f : -0.15f)) * kCell + kStart; }

}  // namespace

namespace {

// The catalogue's shapes as square offsets from the reference cell, in the
// mover's numbering (row 0 of a shape is the one nearest the mover's edge).
const std::vector<std::vector<Rules::Square>>& CatalogueSquares() {
  static const std::vector<std::vector<Rules::Square>> shapes = [] {
    lf::Log quiet("bot-shapes", false);
    PieceCatalogue cat;
    cat.ParseTable(PieceCatalogue::Table(), quiet);
    std::vector<std::vector<Rules::Square>> out;
    for (const PieceShape& shape : cat.HoldBlockData()) {
      std::vector<Rules::Square> sq;
      for (int r = 0; r < static_cast<int>(shape.size()); ++r)
        for (int c = 0; c < static_cast<int>(shape[static_cast<size_t>(r)].size()); ++c)
          if (shape[static_cast<size_t>(r)][static_cast<size_t>(c)]) sq.push_back({r - 2, c - 2});
      if (!sq.empty()) out.push_back(std::move(sq));
    }
    return out;
  }();
  return shapes;
}

}  // namespace

std::vector<Bot::Move> Bot::LegalMoves(const ClientManager& cm, const std::vector<std::pair<int, int>>& refused) {
  std::vector<Move> moves;
  const auto& areas = cm.AreaList();
  const int side = cm.PlayerTypeint();
  if (areas.size() != kBoard) return moves;
  auto blockAt = [&](int r, int c) -> const Block* { return areas[static_cast<size_t>(r)][static_cast<size_t>(c)]->Block(); };
  const auto& hand = cm.HoldBlockList();
  for (size_t slot = 0; slot < hand.size(); ++slot) {
    const HoldBlock* hb = hand[slot];
    if (!hb) continue;
    std::vector<std::pair<int, int>> squares;  // matrix (column, row) of each square
    for (const auto& row : hb->BlockList())
      for (const PlacementBlock* pb : row)
        if (pb) squares.emplace_back(pb->PositionX(), pb->PositionY());
    if (squares.empty()) continue;
    for (int row0 = -2; row0 < kBoard + 2; ++row0)
      for (int col0 = -2; col0 < kBoard + 2; ++col0) {
        if (std::find(refused.begin(), refused.end(), std::make_pair(static_cast<int>(slot), row0 * 16 + col0)) !=
            refused.end())
          continue;
        bool fits = true, flagged = false;
        bool mine[kBoard][kBoard] = {};
        for (auto [c, r] : squares) {
          const int col = col0 + c - 2, row = row0 + r - 2;
          if (col < 0 || col >= kBoard || row < 0 || row >= kBoard || blockAt(row, col)) {
            fits = false;
            break;
          }
          flagged = flagged || areas[static_cast<size_t>(row)][static_cast<size_t>(col)]->PlacementFlg();
          mine[row][col] = true;
        }
        if (!fits || !flagged) continue;
        Move m{static_cast<int>(slot), row0, col0, 0, 0};
        for (int i = 0; i < kBoard; ++i) {
          bool fullRow = true, fullCol = true;
          for (int j = 0; j < kBoard; ++j) {
            fullRow = fullRow && (mine[i][j] || blockAt(i, j));
            fullCol = fullCol && (mine[j][i] || blockAt(j, i));
          }
          m.lines += fullRow + fullCol;
        }
        bool counted[kBoard][kBoard] = {};
        for (int r = 0; r < kBoard; ++r)
          for (int c = 0; c < kBoard; ++c) {
            if (!mine[r][c]) continue;
            const int dr[] = {1, -1, 0, 0}, dc[] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
              const int nr = r + dr[k], nc = c + dc[k];
              if (nr < 0 || nr >= kBoard || nc < 0 || nc >= kBoard || mine[nr][nc] || counted[nr][nc]) continue;
              const Block* b = blockAt(nr, nc);
              if (b && b->State() == side) {
                counted[nr][nc] = true;
                ++m.touching;
              }
            }
          }
        moves.push_back(m);
      }
  }
  return moves;
}

Bot::Move Bot::ChooseMove(const ClientManager& cm, const std::vector<std::pair<int, int>>& refused) {
  Move best;
  for (const Move& m : LegalMoves(cm, refused))
    if (best.slot < 0 || m.lines > best.lines || (m.lines == best.lines && m.touching > best.touching)) best = m;
  return best;
}

int Bot::BestReplyLines(const Rules::Cells& blocks, int side) {
  const Rules::Cells area = Rules::PlacementArea(blocks, side);
  int rowCount[kBoard] = {}, colCount[kBoard] = {};
  for (int r = 0; r < kBoard; ++r)
    for (int c = 0; c < kBoard; ++c)
      if (blocks[r][c]) {
        ++rowCount[r];
        ++colCount[c];
      }
  int best = 0;
  for (const auto& shape : CatalogueSquares())
    for (int r0 = 0; r0 < kBoard; ++r0)
      for (int c0 = 0; c0 < kBoard; ++c0) {
        bool fits = true, flagged = false;
        int addRow[kBoard] = {}, addCol[kBoard] = {};
        for (const Rules::Square& q : shape) {
          const int r = r0 + q.row, c = c0 + q.col;
          if (r < 0 || r >= kBoard || c < 0 || c >= kBoard || blocks[r][c]) {
            fits = false;
            break;
          }
          flagged = flagged || area[r][c];
          ++addRow[r];
          ++addCol[c];
        }
        if (!fits || !flagged) continue;
        int lines = 0;
        for (int i = 0; i < kBoard; ++i) lines += (addRow[i] && rowCount[i] + addRow[i] == kBoard) +
                                                  (addCol[i] && colCount[i] + addCol[i] == kBoard);
        best = std::max(best, lines);
      }
  return best;
}

Bot::Move Bot::ChooseMoveAt(Level level, const ClientManager& cm, lf::Random& random,
                            const std::vector<std::pair<int, int>>& refused) {
  if (level == Level::Normal) return ChooseMove(cm, refused);
  std::vector<Move> moves = LegalMoves(cm, refused);
  if (moves.empty()) return {};
  if (level == Level::Easy) {
    // A beginner: the piece that sits snugly against its own blocks, and a clear
    // that is there seen only every other time.
    const Move normal = ChooseMove(cm, refused);
    if (normal.lines > 0 && random.Range(0, 2) == 0) return normal;
    Move snug;
    for (const Move& m : moves)
      if (m.lines == 0 && (snug.slot < 0 || m.touching > snug.touching)) snug = m;
    return snug.slot >= 0 ? snug : normal;
  }
  // Hard: the rows a drop takes now against the lines it leaves the opponent.
  const int side = cm.PlayerTypeint(), other = Rules::Other(side);
  const int ownRows = cm.TerritoryLineNum();
  const Rules::Cells now = cm.BoardBlocks();
  const auto& hand = cm.HoldBlockList();
  auto score = [&](const Rules::Cells& after, int lines) {
    const int gained = std::min(lines, Rules::kRows - ownRows);
    if (ownRows + gained >= Rules::kRows) return 1000000;  // takes every row: the match is won
    const int reply = std::min(BestReplyLines(Rules::Turn(after), other), ownRows + gained);
    // A line only this side can close next turn is worth something too.
    const int next = reply > 0 ? 0 : BestReplyLines(after, side);
    return gained * 100 - reply * 90 + next * 30;
  };
  Move best;
  int bestScore = 0;
  for (const Move& m : moves) {
    Rules::Cells after = now;
    for (const auto& row : hand[static_cast<size_t>(m.slot)]->BlockList())
      for (const PlacementBlock* pb : row)
        if (pb) after[m.row + pb->PositionY() - 2][m.col + pb->PositionX() - 2] = static_cast<int8_t>(side);
    Rules::Cells clear{};
    const int lines = Rules::FullLines(after, clear);
    for (int r = 0; r < kBoard; ++r)
      for (int c = 0; c < kBoard; ++c)
        if (clear[r][c]) after[r][c] = 0;
    const int s = score(after, lines) * 10 + m.touching;
    if (best.slot < 0 || s > bestScore) {
      best = m;
      bestScore = s;
    }
  }
  // A pass leaves the board as it is: better than a drop that opens a line for the opponent.
  if (bestScore < score(now, 0) * 10) return {};
  return best;
}

void Bot::OnFrame() {
  if (pointerBusy && pointerBusy()) return;
  if (!_script.empty()) {
    const Step s = _script.front();
    _script.pop_front();
    if (pointerOut && s.kind != Step::Wait) {
      pointerOut(s.kind == Step::Down ? 0 : s.kind == Step::MoveTo ? 1 : 2, s.at);
      return;
    }
    lf::Input& in = app().input();
    if (s.kind == Step::Down) in.PointerDown(s.at.x, s.at.y);
    else if (s.kind == Step::MoveTo) in.PointerMove(s.at.x, s.at.y);
    else if (s.kind == Step::Up) in.PointerUp(s.at.x, s.at.y);
    return;
  }
  if (_wait > 0) {
    --_wait;
    return;
  }
  // A retry loads "Main" again: a new screen root means a new match to count.
  MainManager* root = app().CurrentScreen() == "Main" ? app().FindOfType<MainManager>() : nullptr;
  if (app().CurrentScreen() != _screen || root != _main.get()) {
    _screen = app().CurrentScreen();
    _main = root ? root->Self<MainManager>() : lf::Ref<MainManager>();
    _titleTapped = _resultCounted = _popupHandled = _passing = _movieSkipped = false;
    _moveTurn = -1;
    _lastMoveSlot = -1;
  }
  if (_screen == "Title") OnTitle();
  else if (_screen == "Main") OnMain();
}

bool Bot::OnRematch(RematchOffer& ro, const ClientManager& cm) {
  using S = RematchOffer::EState;
  switch (ro.State()) {
    case S::Incoming:
      if (!RematchOffer::ChosenOn(app())) return false;
      if (ro.OfferClock() < answerAfterSeconds) return true;
      if (Tappable(ro._acceptButton)) {
        Tap(ro._acceptButton);
        _wait = 30;
      }
      return true;
    case S::Offered:
    case S::Accepted:
      return true;  // the answer, or the new screen, is on its way
    case S::Idle:
      // A bot plays the same opponent again only where its profile chose it.
      if (!RematchOffer::ChosenOn(app())) return false;
      if (!ro.Offerable()) return ro.LoungeForming();
      // The master offers; the guest waits for it (or for the master to go).
      if (cm.PlayerType() == Common::Const::MASTER && Tappable(ro._offerButton)) {
        Tap(ro._offerButton);
        _wait = 30;
      }
      return true;
    case S::Withdrawn:
      return false;
  }
  return false;
}

bool Bot::Tappable(const lf::Button* b) const {
  if (!b || !b->interactable || !b->node().ActiveInHierarchy()) return false;
  for (const lf::Node* p = &b->node(); p; p = p->Parent())
    if (const auto* g = p->Get<lf::FadeGroup>(); g && (!g->interactable || g->alpha <= 0.0f)) return false;
  const lf::UiRect* r = TargetRect(*b);
  if (!r) return false;
  // Nothing may lie over it (a fade, a popup): the pointer must reach the button itself.
  const lf::UiRect::Rect c = r->CanvasRect();
  for (const lf::Node* hit = app().input().HitTest(app(), c.x + c.w * 0.5f, c.y + c.h * 0.5f); hit; hit = hit->Parent())
    if (hit == &b->node()) return true;
  return false;
}

void Bot::Tap(const lf::Button* b) {
  const lf::UiRect::Rect r = TargetRect(*b)->CanvasRect();
  const lf::Vec2 at{r.x + r.w * 0.5f, r.y + r.h * 0.5f};
  _script.push_back({Step::Down, at});
  _script.push_back({Step::Up, at});
}

void Bot::Drop(MainManager& mm, HoldBlock& hb, int row, int col) {
  lf::Node* holdParent = mm.HoldParentTransform();
  if (!holdParent) return;
  // The lifted piece's reference cell stands three rows above its snapped origin.
  const lf::Vec3 targetWorld = holdParent->WorldMatrix().TransformPoint({SnapPoint(col), SnapPoint(row - 3), 0});
  const lf::Vec3 start = hb.node().WorldPosition();
  const lf::Vec2 s0 = app().WorldToScreen({start.x, start.y});
  const lf::Vec2 s1 = app().WorldToScreen({targetWorld.x, targetWorld.y});
  _script.push_back({Step::Down, s0});
  _script.push_back({Step::MoveTo, {s0.x, s0.y + 2 * lf::Input::kDragThreshold}});
  constexpr int kSteps = 4;
  for (int i = 1; i <= kSteps; ++i) {
    const float t = static_cast<float>(i) / kSteps;
    _script.push_back({Step::MoveTo, {s0.x + (s1.x - s0.x) * t, s0.y + (s1.y - s0.y) * t}});
  }
  _script.push_back({Step::Up, s1});
}

int Bot::ThinkFrames() {
  if (thinkMaxSeconds <= 0.0f) return thinkFrames;
  const float lo = std::min(thinkMinSeconds, thinkMaxSeconds);
  const float seconds = app().random().Range(lo, thinkMaxSeconds);
  return static_cast<int>(std::lround(seconds * static_cast<float>(kFramesPerSecond)));
}

void Bot::Finish(const std::string& why) {
  _finished = true;
  app().log().Info(kTag, "bot: " + why);
}

void Bot::OnTitle() {
  if (_finished) {
    app().log().Info(kTag, "bot: back on the title screen; quitting");
    app().Quit();
    return;
  }
  auto* title = app().FindOfType<Title::TitleSceneManager>();
  if (!title) return;
  // The first-run movie: seek to its end on the bar, as an impatient player would.
  if (Title::MovieManager* movie = title->_movieManager; movie && movie->_initFlg && !_movieSkipped && movie->_seekBar) {
    const lf::Node& bar = movie->_seekBar->node();
    const lf::UiRect* r = bar.Get<lf::UiRect>();
    if (r) {
      const lf::UiRect::Rect c = r->CanvasRect();
      const lf::Vec2 at{c.x + c.w * 0.995f, c.y + c.h * 0.5f};
      for (const lf::Node* hit = app().input().HitTest(app(), at.x, at.y); hit; hit = hit->Parent())
        if (hit == &bar) {
          _movieSkipped = true;
          app().log().Info(kTag, "bot: skipping to the end of the movie");
          _script.push_back({Step::Down, at});
          _script.push_back({Step::Up, at});
          return;
        }
    }
  }
  if (_titleWait > 0) {
    --_titleWait;
    return;
  }
  if (_titleTapped || !Tappable(title->_startButton)) return;
  _titleTapped = true;  // once per visit: a second press would restart the first-run movie
  ++_searches;
  app().log().Info(kTag, "bot: pressing start");
  Tap(title->_startButton);
}

void Bot::OnMain() {
  MainManager* mm = app().FindOfType<MainManager>();
  if (!mm) return;
  ClientManager* cm = mm->ClientManager();

  // The popup's way out: the opponent left, or the network failed.
  if (PopupView* popup = mm->PopupView(); popup && popup->OpenFlg() && popup->_popupText) {
    const std::string& text = popup->_popupText->text;
    const bool exit = text == PopupView::kExitMessage, error = text == PopupView::kNetworkErrorMessage;
    if (exit || error) {
      if (!_popupHandled) {
        // No result: this match does not count; search again from the Title screen.
        _popupHandled = true;
        _lastResult = exit ? "OpponentLeft" : "NetworkError";
        if (error) {
          _titleWait = std::min(kLongestErrorPause, kFirstErrorPause << std::min(_errorsInARow, 4));
          ++_errorsInARow;
        }
        if (quitWithoutResult)
          Finish(exit ? "the popup shows the exit view" : "the popup shows the network error view");
        else
          app().log().Info(kTag, exit ? "bot: the popup shows the exit view; searching again"
                                      : "bot: the popup shows the network error view; searching again after a pause");
      }
      if (Tappable(popup->_titleButton)) {
        Tap(popup->_titleButton);
        _wait = 30;
      }
      return;
    }
  }

  // The result: count it, then retry or stop.
  if (cm && cm->GameEndFlg()) {
    VictoryView* vv = mm->VictoryView();
    if (!vv || !vv->_buttonCanvasGroup || vv->_buttonCanvasGroup->alpha < 1.0f || !vv->_buttonCanvasGroup->interactable)
      return;
    if (!_resultCounted) {
      _resultCounted = true;
      ++_played;
      _lastResult = vv->_victoryText ? vv->_victoryText->text : "";
      app().log().Infof(kTag, "bot: match {} of {}: {}", _played, matches, _lastResult);
    }
    if (_played >= matches) {
      Finish("played every match; quitting");
      app().Quit();
      return;
    }
    if (RematchOffer* ro = vv->_rematchOffer; ro && OnRematch(*ro, *cm)) return;
    if (Tappable(vv->_retryButton)) {
      Tap(vv->_retryButton);
      _wait = 30;
    }
    return;
  }

  // The own turn, once the clock runs.
  if (!cm || !cm->InitFlg() || !cm->TimeLimitRunning() || !cm->CheckNowTurn() || cm->BlockSetFlg() ||
      cm->DeleteNowFlg())
    return;
  const int turn = cm->TurnCnt() * 4 + cm->TurnFlg();
  if (turn != _moveTurn) {
    _moveTurn = turn;
    _refused.clear();
    _lastMoveSlot = -1;
    _passing = false;
    _moveWait = ThinkFrames();
    _errorsInARow = 0;  // a match is under way: the network is back
  }
  if (_moveWait > 0) {
    --_moveWait;
    return;
  }
  for (const HoldBlock* hb : cm->HoldBlockList())
    if (hb && (hb->HoldFlg() || hb->Lifting())) return;
  if (_lastMoveSlot >= 0) {
    // Still our turn with nothing placed: that drop was refused; try another.
    _refused.emplace_back(_lastMoveSlot, _lastMoveKey);
    _lastMoveSlot = -1;
  }
  const Move m = ChooseMoveAt(level, *cm, app().random(), _refused);
  if (m.slot < 0) {
    if (!_passing) {
      if (!Tappable(mm->_passButton)) return;
      app().log().Info(kTag, "bot: nothing fits; passing");
      _passing = true;
      Tap(mm->_passButton);
      _moveWait = 3;
    } else if (mm->_passView && Tappable(mm->_passView->_passButton)) {
      Tap(mm->_passView->_passButton);
      _moveWait = 60;
    }
    return;
  }
  HoldBlock* hb = cm->HoldBlockList()[static_cast<size_t>(m.slot)];
  Drop(*mm, *hb, m.row, m.col);
  _lastMoveSlot = m.slot;
  _lastMoveKey = m.row * 16 + m.col;
  _moveWait = kDropSettleFrames;
}
