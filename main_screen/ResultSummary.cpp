/*
 * Puts the facts inherited from MatchSummary into words, in English or Japanese. Text stacks three
 * lines and takes the middle one from RateLine, so the rating reads the same wherever it is shown.
 */
#include "main_screen/ResultSummary.h"

#include <fmt/format.h>

std::string ResultSummary::Text(bool english) const {
  const char* why = "";
  switch (reason) {
    case EEndReason::EightRows: why = english ? "A side took all eight rows" : "8列をすべて獲得"; break;
    case EEndReason::TurnsUsedUp: why = english ? "All turns were played" : "ターンを使い切りました"; break;
    case EEndReason::TimeOut: why = english ? "All turns were played (the last one was passed or ran out of time)"
                                            : "ターンを使い切りました（最後はパスまたは時間切れ）"; break;
    case EEndReason::OpponentLeft: why = english ? "The opponent left the room" : "相手がルームを退出しました"; break;
  }
  const std::string rows = english ? fmt::format("Rows held: you {}, opponent {}", ownRows, enemyRows)
                                   : fmt::format("獲得列: あなた {}　相手 {}", ownRows, enemyRows);
  return rows + "\n" + RateLine(english) + "\n" + why;
}

std::string ResultSummary::RateLine(bool english) const {
  // The ratings are printed as they stand, with no difference worked out: a fall from 1500 to 1485
  // reads "Rating 1500 → 1485".
  return english ? fmt::format("Rating {} \u2192 {}   Gacha point +{}", rateBefore, rateAfter, gachaPoints)
                 : fmt::format("レート {} \u2192 {}　ガチャポイント +{}", rateBefore, rateAfter, gachaPoints);
}
