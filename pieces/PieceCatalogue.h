// PieceCatalogue: the game's 24 piece shapes in 11 groups and the order in
// which they are dealt to the local hand. MainManager owns one and builds it
// first thing at its creation.
//
//   catalogue.LoadBlockListFile(app.random(), app.log());
//   int group = catalogue.GetBlockGroupData();      // peek, does not advance
//   const PieceShape& s = catalogue.GetBlockData(); // take, advances
//
// Dealing rules: every 24 consecutive pieces of an order are the 24 table
// lines once each; the first five of the first order come from five groups and
// none is a straight four. (The hand keeps its three groups apart by peeking.)
#pragma once

#include <string_view>
#include <vector>

namespace lf {
class Log;
class Random;
}  // namespace lf

// 5 x 5 of 0/1, rows r = 0 ... 4 (row 0 lowest on the board), reference cell (2, 2).
using PieceShape = std::vector<std::vector<int>>;

struct PieceCatalogue {
  static constexpr int kShapeSize = 5;
  static constexpr int kStraightFourGroup = 3;
  static constexpr int kOpeningCount = 5;

  // The built-in table: 24 lines "shape<TAB>group", rows split by ',', cells by ':'.
  static std::string_view Table();

  std::vector<PieceShape> _holdBlockData;  // index = table line
  std::vector<int> _holdBlockGroupList;    // group id per table line
  std::vector<int> _blockSelectedList;     // dealing order: a permutation of the table lines
  int _blockListKey = 0;                   // position of the next piece in the order

  // Parses the built-in table, shuffles and applies the opening arrangement.
  // The random source is kept for the reshuffle after each full order.
  void LoadBlockListFile(lf::Random& random, lf::Log& log);

  // Appends the shapes of a table text; a malformed line is logged and skipped,
  // an empty line ends the table. Returns the number of shapes read.
  int ParseTable(std::string_view text, lf::Log& log);
  void Shuffle();
  void ApplyOpeningArrangement();

  // Group of the next piece (0 when the catalogue is empty). Does not advance.
  int GetBlockGroupData() const;
  // The next piece; advances and reshuffles after the last position of an order.
  // The reference stays valid as long as the catalogue.
  const PieceShape& GetBlockData();
  const std::vector<PieceShape>& HoldBlockData() const { return _holdBlockData; }

 private:
  lf::Random* _random = nullptr;
  PieceShape _emptyShape;
};
