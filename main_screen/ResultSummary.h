// ResultSummary: what the result view explains under the outcome word: the
// rows each side held at the end, the rating before and after, the gacha
// point earned, and why the match ended.
//
//   view->SetSummary(ResultSummary{5, 3, 1500, 1515, 1, ResultSummary::EEndReason::TurnsUsedUp});
#pragma once

#include <string>

struct ResultSummary {
  // TimeOut: the last turn ended with no piece, by a pass or by the clock (the
  // copy that did not move cannot tell which, and both copies must say the same).
  enum class EEndReason { EightRows, TurnsUsedUp, TimeOut, OpponentLeft };
  int ownRows = 4;
  int enemyRows = 4;
  int rateBefore = 1500;
  int rateAfter = 1500;
  int gachaPoints = 0;  // earned by this match
  EEndReason reason = EEndReason::TurnsUsedUp;

  // Three lines: rows, "Rating 1500 → 1515" with the point, the reason.
  std::string Text(bool english) const;
  // The rating line alone: "Rating 1500 → 1515   Gacha point +1".
  std::string RateLine(bool english) const;
};
