// The rating rule: decimal text in the store, +-15 per result, and a stored
// text that is not a whole number read as 1500 without touching anything else.
#include <gtest/gtest.h>

#include "common/Const.h"
#include "common/Rating.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"

namespace {

using Common::Rating;

// Checks the rating rule in two layers: Rating::ParseDecimalInt on bare text, then Rating::Change
// on an in-memory store, where a change reads the stored text, adds the delta, writes the sum back
// and returns it. Each store test builds its own log and store, so no rating carries over from one
// test to the next.
TEST(Rating, ParsesOnlyStrictDecimalInts) {
  struct Case { const char* text; bool ok; int value; };
  const Case cases[] = {
      {"1500", true, 1500}, {"-50", true, -50}, {"0", true, 0}, {"2147483647", true, 2147483647},
      {"", false, 0}, {"-", false, 0}, {"+5", false, 0}, {" 15", false, 0}, {"15 ", false, 0},
      {"15x", false, 0}, {"1.5", false, 0}, {"abc", false, 0}, {"2147483648", false, 0}, {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // 77 is no expected value in the table, so finding it afterwards proves that a failed parse
    // leaves the output untouched.
    int v = 77;
    EXPECT_EQ(Rating::ParseDecimalInt(c.text, v), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(v, c.ok ? c.value : 77) << '"' << c.text << '"';
  }
}

TEST(Rating, ChangesAreStoredAsDecimalText) {
  lf::Log log("rating", false);
  auto store = lf::SettingsStore::OpenMemory(log);
  EXPECT_EQ(Rating::Change(*store, log, 15), 1515);  // nothing stored reads as 1500
  EXPECT_EQ(store->GetString(Common::Const::PLAYER_RATE_KEY, ""), "1515");

  store->SetString(Common::Const::PLAYER_RATE_KEY, "10");
  // Goes 10, -5, -20, -35, -50: the rating has no floor at zero, and each negative text must parse
  // again on the next change.
  for (int i = 0; i < 4; ++i) Rating::Change(*store, log, -15);
  EXPECT_EQ(store->GetString(Common::Const::PLAYER_RATE_KEY, ""), "-50");

  // Seven below the int maximum, so adding 15 would overflow by 8.
  store->SetString(Common::Const::PLAYER_RATE_KEY, "2147483640");
  EXPECT_EQ(Rating::Change(*store, log, 15), 2147483647);  // saturates instead of wrapping
}

TEST(Rating, UnreadableRatingCountsAs1500AndTouchesNothingElse) {
  lf::Log log("rating", false);
  auto store = lf::SettingsStore::OpenMemory(log);
  store->SetString(Common::Const::PLAYER_RATE_KEY, "12ab");
  store->SetInt(Common::Const::PANEL_GACHA_POINT, 3);
  store->SetString(Common::Const::PLAYER_NAME_KEY, "kei");
  EXPECT_EQ(Rating::Change(*store, log, -15), 1485);
  EXPECT_EQ(store->GetString(Common::Const::PLAYER_RATE_KEY, ""), "1485");
  EXPECT_EQ(store->GetInt(Common::Const::PANEL_GACHA_POINT, 0), 3);
  EXPECT_EQ(store->GetString(Common::Const::PLAYER_NAME_KEY, ""), "kei");
  // The rejected text must reach the log, since the store no longer holds it after the change.
  EXPECT_TRUE(log.Contains("12ab"));
}

}  // namespace
