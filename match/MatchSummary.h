// MatchSummary: the facts of a finished match that the result view explains
// under the outcome word: the rows each side held at the end, the rating
// before and after, the gacha point earned, and why the match ended. The match
// fills it; the screen words it (main_screen/ResultSummary.h).
#pragma once

struct MatchSummary {
  // TimeOut: the last turn ended with no piece, by a pass or by the clock (the
  // copy that did not move cannot tell which, and both copies must say the same).
  enum class EEndReason { EightRows, TurnsUsedUp, TimeOut, OpponentLeft };
  int ownRows = 4;
  int enemyRows = 4;
  int rateBefore = 1500;
  int rateAfter = 1500;
  int gachaPoints = 0;  // earned by this match
  EEndReason reason = EEndReason::TurnsUsedUp;
};
