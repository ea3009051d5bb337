/*
 * Turns the text of a match record into a list of turns by replaying its remote calls through the
 * rules. LoadReplay has the lines split and checked, picks a match, cuts out its segment and feeds
 * that to a Follower line by line. The Follower holds one Rules::Match, which judges a board call
 * before anything is written to the open turn, the last element of the turns list. A refusal at
 * any stage goes through Refuse, which drops the turns already built. Take must see the lines in
 * record order, and Finish comes after the last of them.
 */
#include "review/MatchReplay.h"

#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "common/Const.h"
#include "review/RecordJson.h"
#include "rules/Match.h"

namespace review {

namespace {

using Common::Const;
using Rules::Cells;
using Rules::Reject;

// A guest's grid arrives in the guest's own view, so it is turned before it is stored. ViewOf uses
// the same call for the way back, which relies on Rules::Turn undoing itself.
Cells InMaster(const Cells& g, int side) { return side == Const::MASTER ? g : Rules::Turn(g); }

// One line of the record, read and checked for the fields every line has.
struct Line {
  int number = 0;
  uint64_t frame = 0;
  std::string kind;
  JsonValue json;
};

// On failure out may already hold the first cells, so a caller must drop it.
bool ReadGrid(const JsonValue* v, int lo, int hi, Cells& out) {
  if (!v || !v->IsArray() || v->items.size() != Rules::kRows) return false;
  for (int r = 0; r < Rules::kRows; ++r) {
    const JsonValue& row = v->items[r];
    if (!row.IsArray() || row.items.size() != Rules::kCols) return false;
    for (int c = 0; c < Rules::kCols; ++c) {
      const JsonValue& cell = row.items[c];
      // The range check comes before the cast: the ranges asked for here reach at most 2, so
      // narrowing to int8_t keeps the value.
      if (!cell.IsInt() || cell.integer < lo || cell.integer > hi) return false;
      out[r][c] = static_cast<int8_t>(cell.integer);
    }
  }
  return true;
}

bool ReadInt(const JsonValue* v, int lo, int hi, int& out) {
  if (!v || !v->IsInt() || v->integer < lo || v->integer > hi) return false;
  out = static_cast<int>(v->integer);
  return true;
}

// The pointer leads into obj and lasts only while obj stays in place. Null covers both an absent
// member and one that is not a string.
const std::string* ReadText(const JsonValue& obj, std::string_view name) {
  const JsonValue* v = obj.Find(name);
  return v && v->IsString() ? &v->text : nullptr;
}

// Follows one match's lines with the rules and fills the replay's turns.
class Follower {
 public:
  explicit Follower(MatchReplay& out) : out_(out) {}

  // False (and out_.error) when the line is refused.
  bool Take(const Line& l) {
    if (l.kind == "result") return Result(l);
    if (l.kind != "rpc") return true;
    const JsonValue& j = l.json;
    const std::string* method = ReadText(j, "method");
    int side = 0;
    const JsonValue* args = j.Find("args");
    if (!method || !ReadInt(j.Find("side"), Const::MASTER, Const::GUEST, side) || !args || !args->IsArray())
      return Fail(l, "a remote call without method, side (1 or 2) or argument list");
    const std::vector<JsonValue>& a = args->items;
    const std::string& m = *method;
    // This filter comes after the side and argument checks, so even a call that is ignored here
    // must have a valid side and an argument list.
    if (m != "GameStart" && m != "UpdateBlock" && m != "DeleteBlock" && m != "TurnChange" && m != "GameEnd")
      return true;  // calls that change nothing on the board (tap sounds)
    if (m == "GameStart") {
      if (!a.empty()) return Malformed(l, m);
      if (!Judge(l, m, match_.Start(side))) return false;
      started_ = true;
      Open(l);
      return true;
    }
    if (!started_) return Fail(l, fmt::format("{} before the match started", m));
    if (m == "UpdateBlock") {
      Cells grid{};
      int who = 0;
      if (a.size() != 2 || !ReadGrid(&a[0], 0, Const::GUEST, grid) || !ReadInt(&a[1], 0, Const::GUEST, who))
        return Malformed(l, m);
      // When who differs from side, match_ is not asked and its state stays as it was. ReadInt
      // lets who be 0, but side is 1 or 2, so a 0 is reported as BadSide and not as a malformed
      // argument.
      if (!Judge(l, m, who != side ? Reject::BadSide : match_.Place(side, grid))) return false;
      if (ReviewTurn* t = Current()) {
        t->placed = true;
        // The grid is in the mover's view and needs turning, while match_.Blocks() is already in
        // the master's numbering and is stored as it is.
        t->placement = InMaster(grid, side);
        t->boardPlaced = match_.Blocks();
      }
      return true;
    }
    if (m == "DeleteBlock") {
      Cells clear{}, owners{};
      int who = 0, lines = 0;
      if (a.size() != 4 || !ReadGrid(&a[0], 0, 1, clear) || !ReadGrid(&a[1], Const::MASTER, Const::GUEST, owners) ||
          !ReadInt(&a[2], 0, Const::GUEST, who) || !ReadInt(&a[3], 0, Rules::kMaxLines, lines))
        return Malformed(l, m);
      // Read before Clear, because Clear can change the count: with 4 rows before and 6 after,
      // rowsTaken is 2.
      const int before = match_.RowsOf(side);
      if (!Judge(l, m, who != side ? Reject::BadSide : match_.Clear(side, clear, owners, lines))) return false;
      if (ReviewTurn* t = Current()) {
        t->cleared = InMaster(clear, side);
        t->lines = lines;
        t->rowsTaken = match_.RowsOf(side) - before;
        Close(l, false);  // a turn that ends on all eight rows has no turn change after it
      }
      return true;
    }
    if (m == "TurnChange") {
      int who = 0;
      if (a.size() != 1 || !ReadInt(&a[0], 0, Const::GUEST, who)) return Malformed(l, m);
      if (!Judge(l, m, match_.EndTurn(side, who))) return false;
      if (Current()) Close(l, true);
      // EndTurn has already moved the rules on, so Open reads the next mover. In any other phase
      // no turn opens, and a GameEnd that follows marks the turn closed just above.
      if (match_.State() == Rules::Match::Phase::Move) Open(l);
      return true;
    }
    // GameEnd
    int winner = 0;
    if (a.size() != 2 || !ReadInt(&a[0], 0, Const::GUEST, winner) || a[1].type != JsonValue::Type::Bool)
      return Malformed(l, m);
    if (!Judge(l, m, match_.End(side, winner, a[1].boolean))) return false;
    if (Current()) Close(l, true);
    if (!out_.turns.empty()) out_.turns.back().ended = true;
    return true;
  }

  // The record ends: a turn still open is kept as far as it went.
  void Finish() {
    // Only the board is brought up to date. Unless a clear has set it, endFrame stays 0, so
    // TurnSeconds reports the turn's length as unknown.
    if (Current()) out_.turns.back().boardAfter = match_.Blocks();
  }
  bool Started() const { return started_; }

 private:
  bool Fail(const Line& l, const std::string& what) {
    out_.error = fmt::format("line {}: {}", l.number, what);
    return false;
  }
  bool Malformed(const Line& l, const std::string& m) {
    return Fail(l, fmt::format("{} with arguments of the wrong kind, count or range", m));
  }
  bool Judge(const Line& l, const std::string& m, Reject why) {
    if (why == Reject::None) return true;
    return Fail(l, fmt::format("{} refused by the rules: {}", m, Rules::ReasonText(why)));
  }
  // Takes the recorded outcome as written, without comparing it with match_. If a segment has
  // several result lines, the last one stays.
  bool Result(const Line& l) {
    const std::string* r = ReadText(l.json, "result");
    int winner = 0;
    const JsonValue* draw = l.json.Find("draw");
    if (!r || !ReadInt(l.json.Find("winner"), 0, Const::GUEST, winner) || !draw ||
        draw->type != JsonValue::Type::Bool)
      return Fail(l, "a result line without result, winner or draw");
    out_.result = *r;
    out_.winner = winner;
    out_.draw = draw->boolean;
    return true;
  }

  // The pointer is good until Open appends the next turn, which may move the vector's storage.
  ReviewTurn* Current() { return open_ ? &out_.turns.back() : nullptr; }
  void Open(const Line& l) {
    ReviewTurn t;
    t.side = match_.Mover();
    t.turnNumber = match_.TurnCnt(t.side);
    // Both boards start as the current one, so a turn that passes without a placement still shows
    // the board it was played on.
    t.boardPlaced = t.boardAfter = match_.Blocks();
    t.masterRowsBefore = t.masterRowsAfter = match_.RowsOf(Const::MASTER);
    t.startFrame = l.frame;
    t.firstLine = t.lastLine = l.number;
    out_.turns.push_back(t);
    open_ = true;
  }
  // Writes what the rules hold now into the open turn; `last` closes it.
  void Close(const Line& l, bool last) {
    // This can run twice for one turn. A clear at frame 900 sets endFrame to 900 and leaves the
    // turn open; a turn change at frame 960 then overwrites it with 960 and closes the turn.
    ReviewTurn& t = out_.turns.back();
    t.boardAfter = match_.Blocks();
    t.masterRowsAfter = match_.RowsOf(Const::MASTER);
    t.endFrame = l.frame;
    t.lastLine = l.number;
    if (last) open_ = false;
  }

  MatchReplay& out_;
  Rules::Match match_;
  bool started_ = false;
  bool open_ = false;
};

// why is taken by value because LoadReplay passes r.error itself: the text is copied before the
// member is assigned.
bool Refuse(MatchReplay& r, std::string why) {
  r.ok = false;
  r.error = std::move(why);
  r.turns.clear();
  return false;
}

// A record's lines and where its matches start.
struct RecordLines {
  std::vector<Line> lines;
  std::vector<size_t> matchStart;  // index into lines of each joined_room
  std::vector<int> matchSide;
};

// Every line, checked for what every line has; matches start at joined_room.
bool ReadLines(std::string_view text, RecordLines& rec, MatchReplay& replay) {
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    ++number;
    const size_t end = text.find('\n', at);
    // Every line, the last included, must end in a newline; that is how a record cut in mid-line
    // is noticed.
    if (end == std::string_view::npos)
      return Refuse(replay, fmt::format("the record is cut: line {} stops before its end", number));
    const std::string_view body = text.substr(at, end - at);
    at = end + 1;
    Line l;
    l.number = number;
    std::string why;
    if (body.empty()) return Refuse(replay, fmt::format("line {} is empty", number));
    if (!ParseJson(body, l.json, why)) return Refuse(replay, fmt::format("line {} is not JSON: {}", number, why));
    const JsonValue* frame = l.json.Find("frame");
    const std::string* kind = ReadText(l.json, "kind");
    if (!frame || !frame->IsInt() || frame->integer < 0 || !kind)
      return Refuse(replay, fmt::format("line {} has no frame or kind", number));
    l.frame = static_cast<uint64_t>(frame->integer);
    l.kind = *kind;
    // The first line must be a record line, but more may follow where a new run begins, and each
    // has its format checked.
    if (rec.lines.empty() && l.kind != "record")
      return Refuse(replay, "not a match record: the first line is not a record line");
    if (l.kind == "record") {
      const JsonValue* format = l.json.Find("format");
      if (!format || !format->IsInt())
        return Refuse(replay, fmt::format("line {}: a record line without its format", number));
      if (format->integer != kRecordFormat)
        return Refuse(replay, fmt::format("the record is of format {}; this game reads format {}", format->integer,
                                          kRecordFormat));
    }
    if (l.kind == "report") {
      const std::string* what = ReadText(l.json, "what");
      if (what && *what == "joined_room") {
        const std::string* detail = ReadText(l.json, "detail");
        if (!detail || (*detail != "master" && *detail != "guest"))
          return Refuse(replay, fmt::format("line {}: joined a room as neither master nor guest", number));
        // This line is not in rec.lines yet, so size() is its own index and + 1 is the line after
        // it: a joined_room at index 3 stores 4.
        rec.matchStart.push_back(rec.lines.size() + 1);
        rec.matchSide.push_back(*detail == "master" ? Const::MASTER : Const::GUEST);
      }
    }
    rec.lines.push_back(std::move(l));
  }
  return true;
}

// The segment of match m (from 1): from its joined_room to the next one (or a new run).
void MatchSegment(const RecordLines& rec, int m, size_t& from, size_t& to) {
  const int matches = static_cast<int>(rec.matchStart.size());
  from = rec.matchStart[m - 1];
  // to is exclusive. With joined_room lines at indexes 3 and 40, matchStart holds 4 and 41, so
  // match 1 runs from 4 up to but not including 40.
  to = m < matches ? rec.matchStart[m] - 1 : rec.lines.size();
  for (size_t i = from; i < to; ++i)
    if (rec.lines[i].kind == "record") {
      to = i;
      break;
    }
}

// Match m reached its start.
bool HasStart(const RecordLines& rec, int m) {
  size_t from = 0, to = 0;
  MatchSegment(rec, m, from, to);
  for (size_t i = from; i < to; ++i) {
    // Only the method name is looked at here; side and arguments are checked later by Take, which
    // can still refuse the call.
    const std::string* method = ReadText(rec.lines[i].json, "method");
    if (rec.lines[i].kind == "rpc" && method && *method == "GameStart") return true;
  }
  return false;
}

}  // namespace

Rules::Cells MatchReplay::ViewOf(const Rules::Cells& master) const { return InMaster(master, ownSide); }

int MatchReplay::OwnRows(int masterRows) const {
  // The two sides' rows add up to kRows, so with eight rows and 5 held by the master, the guest
  // holds 3.
  return ownSide == Const::GUEST ? Rules::kRows - masterRows : masterRows;
}

float MatchReplay::TurnSeconds(const ReviewTurn& t) {
  // An end frame left at 0 also lands here. Otherwise frames 600 to 1500 give 900 / 60 = 15
  // seconds.
  if (t.endFrame <= t.startFrame) return -1.0f;
  return static_cast<float>(t.endFrame - t.startFrame) / 60.0f;
}

bool LoadReplay(std::string_view text, MatchReplay& replay, int match) {
  replay = MatchReplay{};
  if (text.empty()) return Refuse(replay, "the record is empty");
  if (text.size() > kRecordMaxBytes)
    return Refuse(replay, fmt::format("the record is {} bytes (at most {})", text.size(), kRecordMaxBytes));

  RecordLines rec;
  if (!ReadLines(text, rec, replay)) return false;
  replay.matchesInRecord = static_cast<int>(rec.matchStart.size());
  if (rec.matchStart.empty()) return Refuse(replay, "the record holds no match: no room was joined");
  if (match < 0 || match > replay.matchesInRecord)
    return Refuse(replay, fmt::format("the record holds {} matches; there is no match {}", replay.matchesInRecord,
                                      match));

  if (match == 0) {
    // Searches from the last match backwards, so a room that was joined but never reached
    // GameStart is passed over.
    for (int m = replay.matchesInRecord; m >= 1 && match == 0; --m)
      if (HasStart(rec, m)) match = m;
    if (match == 0) return Refuse(replay, "the record holds no started match");
  }
  replay.matchNumber = match;
  replay.ownSide = rec.matchSide[match - 1];

  size_t from = 0, to = 0;
  MatchSegment(rec, match, from, to);
  Follower f(replay);
  for (size_t i = from; i < to; ++i)
    if (!f.Take(rec.lines[i])) return Refuse(replay, replay.error);
  if (!f.Started()) return Refuse(replay, fmt::format("match {} of the record never started", match));
  f.Finish();
  replay.ok = true;
  return true;
}

bool LoadReplayFile(const std::string& path, MatchReplay& replay, int match) {
  replay = MatchReplay{};
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return Refuse(replay, fmt::format("the record {} cannot be opened", path));
  std::string text;
  char buf[16384];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
    // Stops a huge file from filling memory; LoadReplay then refuses the text by its size.
    if (text.size() > kRecordMaxBytes) break;
  }
  // The error flag must be read before fclose, after which the stream may not be used.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Refuse(replay, fmt::format("the record {} cannot be read", path));
  return LoadReplay(text, replay, match);
}

}  // namespace review
