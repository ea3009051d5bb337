/*
 * Replays a two-player match through the shared rules to tell legal remote calls from illegal
 * ones. The untimed Judge picks a rule by method name, decodes the arguments and asks match_ for a
 * verdict, counting the illegal ones per seat. The timed Judge wraps it and moves the deadline
 * when the match moved on, and Overdue turns a passed deadline into an actor number. Begin must
 * come first: until then following_ is false and every call passes.
 */
#include "server/Referee.h"

#include <string>
#include <tuple>

namespace lf::rooms {

namespace {

using Rules::Reject;

// ReadGrid loops over the codec's dimensions but writes by the rules' ones, so a mismatch would
// put cells outside the array.
static_assert(Rules::kRows == kGridRows && Rules::kCols == kGridCols);

// A grid as the game's codec sends it (proto/Grid.h). Cells outside lo ... hi
// make the call malformed.
bool ReadGrid(Reader& r, int lo, int hi, Rules::Cells& out) {
  int8_t type = 0;
  std::string_view p;
  GridCells cells;
  if (!r.Ext(type, p) || type != kGridType || !DecodeGrid(p, cells)) return false;
  for (int i = 0; i < kGridRows * kGridCols; ++i) {
    // Cells come row by row: index kCols lands in row 1, column 0.
    const int32_t v = cells[static_cast<size_t>(i)];
    if (v < lo || v > hi) return false;
    out[i / Rules::kCols][i % Rules::kCols] = static_cast<int8_t>(v);
  }
  return true;
}

}  // namespace

void Referee::Begin(int masterActor, int guestActor) {
  match_ = Rules::Match{};
  master_ = masterActor;
  guest_ = guestActor;
  strikes_[0] = strikes_[1] = 0;
  // No clock runs yet; the first legal call that changes the match sets the deadline.
  deadline_ = {};
  following_ = true;
}

Rules::Reject Referee::Judge(int actor, Reader call, Clock::time_point now, Clock::duration allowance) {
  const auto before = std::make_tuple(match_.Due(), match_.State(), match_.Started());
  // A legal tap sound returns None too but leaves the compared values alone, so sending taps
  // cannot buy more time.
  const Reject why = Judge(actor, call);
  if (why != Reject::None || !following_) return why;
  // Every legal move changes whose call is due or where the turn stands.
  if (std::make_tuple(match_.Due(), match_.State(), match_.Started()) != before)
    deadline_ = match_.Due() ? now + allowance : Clock::time_point{};
  return why;
}

int Referee::Overdue(Clock::time_point now) const {
  // The deadline itself already counts as late, because only now < deadline_ is in time.
  if (!following_ || deadline_ == Clock::time_point{} || now < deadline_) return 0;
  const int side = match_.Due();
  return side == Rules::kMaster ? master_ : side == Rules::kGuest ? guest_ : 0;
}

int Referee::SideOf(int actor) const {
  if (actor == master_) return Rules::kMaster;
  if (actor == guest_) return Rules::kGuest;
  return 0;
}

int Referee::Strikes(int actor) const {
  const int side = SideOf(actor);
  return side ? strikes_[side - 1] : 0;
}

Rules::Reject Referee::Judge(int actor, Reader r) {
  if (!following_) return Reject::None;
  const int side = SideOf(actor);
  int32_t viewId = 0;
  std::string_view method;
  uint32_t n = 0;
  if (!r.Int32(viewId) || !r.Str(method) || !r.ArrayHeader(n)) return Reject::None;  // the session checked the shape

  // Malformed is the starting verdict, so a wrong argument count or type needs no branch of its
  // own: TurnChange with two arguments keeps it.
  Reject why = Reject::Malformed;
  const bool seated = side != 0;
  int32_t a = 0, b = 0, c = 0;
  bool flag = false;
  if (method == "UpdateBlock") {
    Rules::Cells grid{};
    if (n == 2 && ReadGrid(r, 0, Rules::kGuest, grid) && r.Int32(a))
      why = a != side ? Reject::BadSide : match_.Place(side, grid);
  } else if (method == "DeleteBlock") {
    // The first grid is a mask of 0 and 1; in the second each cell must lie between kMaster and
    // kGuest.
    Rules::Cells clear{}, owners{};
    if (n == 4 && ReadGrid(r, 0, 1, clear) && ReadGrid(r, Rules::kMaster, Rules::kGuest, owners) && r.Int32(a) &&
        r.Int32(b))
      why = a != side ? Reject::BadSide : match_.Clear(side, clear, owners, b);
  } else if (method == "TurnChange") {
    if (n == 1 && r.Int32(a)) why = match_.EndTurn(side, a);
  } else if (method == "GameEnd") {
    if (n == 2 && r.Int32(a) && r.Bool(flag)) why = match_.End(side, a, flag);
  } else if (method == "GameStart") {
    if (n == 0) why = match_.Start(side);
  } else if (method == "PlayBlockTapSound") {
    // A tap has no effect on the match: only its side, column (b) and row (c) are checked.
    if (n == 3 && r.Int32(a) && r.Int32(b) && r.Int32(c))
      why = a != side ? Reject::BadSide
                      : (b < 0 || b >= Rules::kCols || c < 0 || c >= Rules::kRows ? Reject::Malformed : Reject::None);
  } else {
    return Reject::None;  // not a call of the match
  }
  // A member without a seat plays no part in the match.
  if (!seated) return Reject::BadSide;
  // The count stops at 255, as one more would wrap the byte to 0 and wipe the record. Seatless
  // callers have returned above, so side - 1 is a valid index.
  if (why != Reject::None && strikes_[side - 1] < 255) ++strikes_[side - 1];
  return why;
}

}  // namespace lf::rooms
