/*
 * Parses the built-in text table into shapes and deals them in random order. Shapes and groups
 * stay in table order; only _blockSelectedList, a list of indices into them, is shuffled, and
 * _blockListKey walks along it. Loading has to parse before it shuffles, and the opening
 * arrangement comes last because a shuffle would undo it. Peeking and taking read the same
 * position, so a peek gives the group of the piece the next take returns.
 */
#include "pieces/PieceCatalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/Log.h"
#include "platform/Random.h"

namespace {

constexpr std::string_view kPieceTable =
    "0:0:0:0:0,0:0:0:0:0,0:0:1:0:0,0:0:0:0:0,0:0:0:0:0\t1\n"
    "0:0:0:0:0,0:0:0:0:0,0:1:1:0:0,0:0:1:0:0,0:0:0:0:0\t2\n"
    "0:0:0:0:0,0:0:1:0:0,0:1:1:0:0,0:0:0:0:0,0:0:0:0:0\t2\n"
    "0:0:0:0:0,0:0:0:0:0,0:0:1:1:0,0:0:1:0:0,0:0:0:0:0\t2\n"
    "0:0:0:0:0,0:0:1:0:0,0:0:1:1:0,0:0:0:0:0,0:0:0:0:0\t2\n"
    "0:0:0:0:0,0:0:0:0:0,0:1:1:1:1,0:0:0:0:0,0:0:0:0:0\t3\n"
    "0:0:0:0:0,0:0:1:0:0,0:0:1:0:0,0:0:1:0:0,0:0:1:0:0\t3\n"
    "0:0:0:0:0,0:1:1:0:0,0:1:1:0:0,0:0:0:0:0,0:0:0:0:0\t4\n"
    "0:0:0:0:0,0:0:1:0:0,0:1:1:1:0,0:0:0:0:0,0:0:0:0:0\t5\n"
    "0:0:0:0:0,0:0:0:0:0,0:1:1:1:0,0:0:1:0:0,0:0:0:0:0\t5\n"
    "0:0:0:0:0,0:0:1:0:0,0:0:1:1:0,0:0:1:0:0,0:0:0:0:0\t6\n"
    "0:0:0:0:0,0:0:1:0:0,0:1:1:0:0,0:0:1:0:0,0:0:0:0:0\t6\n"
    "0:0:0:0:0,0:1:0:0:0,0:1:1:1:0,0:0:0:0:0,0:0:0:0:0\t7\n"
    "0:0:0:0:0,0:0:0:1:0,0:1:1:1:0,0:0:0:0:0,0:0:0:0:0\t7\n"
    "0:0:0:0:0,0:0:0:0:0,0:1:1:1:0,0:1:0:0:0,0:0:0:0:0\t7\n"
    "0:0:0:0:0,0:0:0:0:0,0:1:1:1:0,0:0:0:1:0,0:0:0:0:0\t7\n"
    "0:0:0:0:0,0:1:1:0:0,0:0:1:1:0,0:0:0:0:0,0:0:0:0:0\t8\n"
    "0:0:0:0:0,0:0:1:1:0,0:1:1:0:0,0:0:0:0:0,0:0:0:0:0\t8\n"
    "0:0:0:0:0,0:1:0:0:0,0:1:1:0:0,0:0:1:0:0,0:0:0:0:0\t9\n"
    "0:0:0:0:0,0:0:0:1:0,0:0:1:1:0,0:0:1:0:0,0:0:0:0:0\t9\n"
    "0:0:0:0:0,0:1:0:0:0,0:0:1:0:0,0:0:0:0:0,0:0:0:0:0\t10\n"
    "0:0:0:0:0,0:0:0:1:0,0:0:1:0:0,0:0:0:0:0,0:0:0:0:0\t10\n"
    "0:0:0:0:0,0:0:0:0:0,0:1:1:1:0,0:0:0:0:0,0:0:0:0:0\t11\n"
    "0:0:0:0:0,0:0:1:0:0,0:0:1:0:0,0:0:1:0:0,0:0:0:0:0\t11";

// The parts are views into s, so the text must outlive them. Empty parts are kept: n separators
// give n + 1 parts, and an empty text gives one empty part, which ParseTable reads as the end of
// the table.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) { out.push_back(s.substr(start)); return out; }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// The whole field has to be a number that fits an int. Something like "1x", or a space or carriage
// return beside the digit, makes it fail and with it the line.
bool ParseInt(std::string_view s, int& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// One table line into a 5 x 5 shape of 0/1 and its group; false when malformed.
bool ParseLine(std::string_view line, PieceShape& shape, int& group) {
  const auto fields = Split(line, '\t');
  if (fields.size() != 2 || !ParseInt(fields[1], group)) return false;
  const auto rows = Split(fields[0], ',');
  if (rows.size() != PieceCatalogue::kShapeSize) return false;
  shape.assign(PieceCatalogue::kShapeSize, std::vector<int>(PieceCatalogue::kShapeSize, 0));
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto cells = Split(rows[r], ':');
    if (cells.size() != PieceCatalogue::kShapeSize) return false;
    for (size_t c = 0; c < cells.size(); ++c) {
      int v = 0;
      if (!ParseInt(cells[c], v) || (v != 0 && v != 1)) return false;
      shape[r][c] = v;
    }
  }
  return true;
}

}  // namespace

std::string_view PieceCatalogue::Table() { return kPieceTable; }

void PieceCatalogue::LoadBlockListFile(lf::Random& random, lf::Log& log) {
  _random = &random;
  _holdBlockData.clear();
  _holdBlockGroupList.clear();
  _blockSelectedList.clear();
  ParseTable(Table(), log);
  Shuffle();
  ApplyOpeningArrangement();
}

int PieceCatalogue::ParseTable(std::string_view text, lf::Log& log) {
  int read = 0;
  const auto lines = Split(text, '\n');
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) break;  // an empty line ends the table
    PieceShape shape;
    int group = 0;
    if (!ParseLine(lines[i], shape, group)) {
      log.Warnf("pieces", "piece table line {} is malformed; skipped", i);
      continue;
    }
    // The three lists grow together, and only after the line has parsed completely, so a skipped
    // line leaves no gap and later shapes simply move up one index.
    _holdBlockGroupList.push_back(group);
    _holdBlockData.push_back(std::move(shape));
    _blockSelectedList.push_back(static_cast<int>(_holdBlockData.size()) - 1);
    ++read;
  }
  return read;
}

// Gives each entry a random 128-bit key and sorts by it, so the result stays a permutation with no
// index lost or repeated. Without a random source the order is left alone.
void PieceCatalogue::Shuffle() {
  if (!_random) return;
  std::vector<std::pair<std::array<uint64_t, 2>, int>> keyed;
  keyed.reserve(_blockSelectedList.size());
  for (int line : _blockSelectedList) keyed.emplace_back(_random->Id128(), line);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return lf::IdLess(a.first, b.first); });
  for (size_t i = 0; i < keyed.size(); ++i) _blockSelectedList[i] = keyed[i].second;
}

// Fixes positions 0 to 4 in turn. A clashing line is swapped with the one at q, which starts at 5
// and only moves forward, and the newcomer is tested in the same position. With groups 2, 2 in
// front, position 1 swaps with 5; if that brings in group 3, it swaps again with 6. With the full
// table at most 10 lines can clash (two of group 3, eight more from four used groups), so q never
// passes 15.
void PieceCatalogue::ApplyOpeningArrangement() {
  const size_t n = _blockSelectedList.size();
  std::vector<int> used;
  size_t q = kOpeningCount;
  for (size_t p = 0; p < static_cast<size_t>(kOpeningCount) && p < n; ++p) {
    for (;;) {
      const int g = _holdBlockGroupList[static_cast<size_t>(_blockSelectedList[p])];
      const bool clash = g == kStraightFourGroup || std::find(used.begin(), used.end(), g) != used.end();
      if (!clash) { used.push_back(g); break; }
      if (q >= n) return;
      std::swap(_blockSelectedList[p], _blockSelectedList[q]);
      ++q;
      if (q >= n) return;
    }
  }
}

int PieceCatalogue::GetBlockGroupData() const {
  // The check also covers an empty order. The 0 it returns is no group in the built-in table,
  // whose ids start at 1.
  if (_blockListKey < 0 || static_cast<size_t>(_blockListKey) >= _blockSelectedList.size()) return 0;
  return _holdBlockGroupList[static_cast<size_t>(_blockSelectedList[static_cast<size_t>(_blockListKey)])];
}

const PieceShape& PieceCatalogue::GetBlockData() {
  if (_blockListKey < 0 || static_cast<size_t>(_blockListKey) >= _blockSelectedList.size()) {
    _blockListKey = 0;
    // This shape has no rows at all, so a caller must not index it as a 5 x 5 grid.
    return _emptyShape;
  }
  // The reference points into the shape list, not the order, so the reshuffle below cannot change
  // the piece being returned.
  const PieceShape& taken =
      _holdBlockData[static_cast<size_t>(_blockSelectedList[static_cast<size_t>(_blockListKey)])];
  ++_blockListKey;
  // Taking position 23 of 24 reshuffles at once, so the next peek already sees the new order.
  // Later orders do not get the opening arrangement, and a group may repeat across the boundary.
  if (static_cast<size_t>(_blockListKey) >= _holdBlockData.size()) {
    Shuffle();
    _blockListKey = 0;
  }
  return taken;
}
