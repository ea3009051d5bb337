// ResultSummary: what the result view explains under the outcome word: the
// facts of the match (match/MatchSummary.h) and their wording.
//
//   view->SetSummary(ResultSummary{5, 3, 1500, 1515, 1, ResultSummary::EEndReason::TurnsUsedUp});
#pragma once

#include <string>

#include "match/MatchSummary.h"

struct ResultSummary : MatchSummary {
  // Three lines: rows, "Rating 1500 → 1515" with the point, the reason.
  std::string Text(bool english) const;
  // The rating line alone: "Rating 1500 → 1515   Gacha point +1".
  std::string RateLine(bool english) const;
};
