// The skin collection and the gacha: reading and normalising the stored list,
// equipping, the gacha button's look, the draw's storing before its animation,
// the no-points popup and the overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "skins/GachaPopup.h"
#include "skins/PanelSkinContent.h"
#include "skins/SkinScrollGrid.h"
#include "skins/SkinViewManager.h"
#include "tests/support/TitleApp.h"
#include "title/ButtonSoundManager.h"
#include "title/TitleSceneManager.h"

namespace {

// These fractions are exact in binary floating point, so the tests can compare colours with
// EXPECT_EQ.
const lf::Color kUnavailableButton{0.375f, 0.375f, 0.375f, 0.75f};
const lf::Color kUnavailableText{0.5f, 0.5f, 0.5f, 0.5f};
const lf::Color kWhite{1, 1, 1, 1};

// Builds a stored list in which the first `owned` skins have flag 1: Flags(2, 4) gives "1,1,0,0".
// Each entry is one digit and one comma, so the flag of skin i sits at character 2 * i.
std::string Flags(int owned, int total = 35) {
  std::string s;
  for (int i = 0; i < total; ++i) s += (i ? "," : "") + std::string(i < owned ? "1" : "0");
  return s;
}

struct Skins : ::testing::Test {
  TitleApp t;
  std::vector<StoreWrite> writes;
  // Null until Open() has run, so each test calls Open() before using a helper that reads it.
  SkinViewManager* svm = nullptr;

  // The recording store goes in and is seeded before Load(), because the screen has to find the
  // seeded values when it reads the store. Without a seed the store starts empty.
  void Open(std::function<void(lf::SettingsStore&)> seed = {}) {
    t.app.SetStore(MakeRecordingStore(t.app.log(), &writes));
    if (seed) seed(t.app.store());
    // Drops the seed's own writes, so that what `writes` holds afterwards comes from the game,
    // including what it stores while loading.
    writes.clear();
    t.Load();
    t.Settle();
    svm = t.mgr()->_skinViewManager;
    t.mgr()->_skinButton->Click();  // the collection is open in every case below
    t.Step(35);
  }
  lf::Color ButtonColor() { return svm->_gachaButton->node().Get<lf::Image>()->color; }
  // Reads the "Text" child, which carries the caption's stored look. "DrawnText", the caption
  // shown to the player, is checked separately in the last test.
  lf::Color ButtonTextColor() { return svm->_gachaButton->node().Find("Text")->Get<lf::Text>()->color; }
  PanelSkinContent* Entry(int id) { return svm->_skinContentList[static_cast<size_t>(id)]; }
  std::string Stored(const char* key) { return t.app.store().GetString(key, "<none>"); }
  // Counts the writes to one key since `writes` was last cleared; the comparison adds 1 for a
  // match and 0 otherwise.
  int Writes(const std::string& key) {
    int n = 0;
    for (auto& w : writes) n += w.key == key;
    return n;
  }
  // Runs the gacha animation to its end.
  void FinishAnimation() {
    // The close button becoming active marks the end of the animation. A timeout after 400 steps
    // is a fatal failure, but it leaves only this helper, not the calling test.
    ASSERT_TRUE(t.StepUntil([&] { return svm->_gachaCloseButton->node().ActiveSelf(); }, 400));
  }
};

}  // namespace

TEST_F(Skins, EmptyStoreIsNormalisedAndStoredAtOnce) {
  Open();
  EXPECT_EQ(Stored("PanelGetList"), Flags(1));
  EXPECT_EQ(svm->_getSkinList.size(), 35u);
  // 35 skins less the owned skin 0 leaves 34 to draw from, the same number the odds text shows.
  EXPECT_EQ(svm->_gachaSkinList.size(), 34u);
  EXPECT_EQ(svm->_gachaSkinList.front(), 1);
  EXPECT_EQ(svm->_equipID, 0);
  ASSERT_EQ(svm->_skinContentList.size(), 35u);
  EXPECT_TRUE(Entry(0)->EquipFlg());
  EXPECT_TRUE(Entry(0)->_unlockFlg);
  EXPECT_EQ(Entry(0)->_panelImage->sprite, "panel_skin_0");
  EXPECT_FALSE(Entry(1)->_unlockFlg);
  EXPECT_NE(Entry(1)->_panelImage->sprite, "panel_skin_1");
  EXPECT_EQ(svm->_gachaOddsText->text, "未所持のスキンはそれぞれ 34 分の 1");  // Japanese by default
}

TEST_F(Skins, NoPointsLooksUnavailableAndOpensThePopup) {
  Open();
  EXPECT_EQ(ButtonColor(), kUnavailableButton);
  EXPECT_EQ(ButtonTextColor(), kUnavailableText);
  svm->_gachaButton->Click();
  EXPECT_FALSE(svm->_gachaFlg);
  lf::FadeGroup* popup = svm->_gachaPopup->_canvasGroup;
  // The popup takes input from the press itself, while its alpha needs the steps that follow to
  // reach 1.
  EXPECT_TRUE(popup->interactable);
  t.Step(40);
  EXPECT_EQ(popup->alpha, 1.0f);
  svm->_gachaPopup->_closeButton->Click();
  t.Step(40);
  EXPECT_EQ(popup->alpha, 0.0f);
  EXPECT_FALSE(popup->interactable);
  EXPECT_FALSE(popup->blocksRaycasts);
  EXPECT_EQ(Stored("PanelGetList"), Flags(1));
}

TEST_F(Skins, ADrawIsStoredTogetherBeforeItsAnimation) {
  Open([](lf::SettingsStore& s) { s.SetInt("PanelGachaPoint", 3); });
  EXPECT_EQ(ButtonColor(), kWhite);
  EXPECT_EQ(ButtonTextColor(), kWhite);
  writes.clear();
  svm->_gachaButton->Click();
  // Nothing has been stepped: the animation has not run a frame.
  EXPECT_EQ(t.app.store().GetInt("PanelGachaPoint", -1), 2);
  // The list started as skin 0 alone, so a single draw must leave exactly two flags set.
  const std::string list = Stored("PanelGetList");
  EXPECT_EQ(std::count(list.begin(), list.end(), '1'), 2);
  // Skin i is at character 2 * i: if skin 5 was won, its flag is character 10.
  EXPECT_EQ(list[static_cast<size_t>(svm->_gachaIndex) * 2], '1');
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_NE(writes[0].batch, 0);
  // The point and the list must share one nonzero batch, which shows that they were stored as a
  // unit and not one after the other.
  EXPECT_EQ(writes[0].batch, writes[1].batch);
  EXPECT_EQ(svm->_gachaSkinList.size(), 33u);
  // The result is already decided and stored, but the panel still shows skin 0, which is owned and
  // so cannot be the skin just won.
  EXPECT_EQ(svm->_gachaPanel->sprite, "panel_skin_0");

  // A second press during the animation does nothing.
  t.Step(10);
  svm->_gachaButton->Click();
  EXPECT_EQ(t.app.store().GetInt("PanelGachaPoint", -1), 2);
  EXPECT_EQ(svm->_gachaSkinList.size(), 33u);
}

TEST_F(Skins, TheWonSkinShowsAsOwnedOnlyOnceTheOverlayIsClosed) {
  Open([](lf::SettingsStore& s) { s.SetInt("PanelGachaPoint", 1); });
  auto* sounds = t.mgr()->_buttonSoundManager->_audioSource;
  svm->_gachaButton->Click();
  const int won = svm->_gachaIndex;
  EXPECT_FALSE(svm->_gachaCloseButton->node().ActiveSelf());
  // Taken after the click, so that a sound played by the press itself is not counted among the
  // animation's two.
  const int before = sounds->oneShotsPlayed;
  FinishAnimation();
  EXPECT_EQ(svm->_gachaPanel->sprite, "panel_skin_" + std::to_string(won));
  EXPECT_EQ(sounds->oneShotsPlayed - before, 2);  // the fall and the win, once each
  EXPECT_EQ(sounds->lastOneShot, "se_gacha_get");
  // The store already has the skin as owned; its entry in the collection stays locked until the
  // close click, so the grid does not give the result away.
  EXPECT_FALSE(Entry(won)->_unlockFlg);
  EXPECT_TRUE(svm->_gachaFlg);

  svm->_gachaCloseButton->Click();
  EXPECT_TRUE(Entry(won)->_unlockFlg);
  EXPECT_EQ(Entry(won)->_panelImage->sprite, "panel_skin_" + std::to_string(won));
  for (auto* p : svm->_gachaParticleList) EXPECT_FALSE(p->node().ActiveSelf());
  // The flag stays up while the overlay fades, so its clearing is the moment at which alpha and
  // input can be checked.
  ASSERT_TRUE(t.StepUntil([&] { return !svm->_gachaFlg; }, 60));
  EXPECT_EQ(svm->_gachaCanvasGroup->alpha, 0.0f);
  EXPECT_FALSE(svm->_gachaCanvasGroup->interactable);
  EXPECT_FALSE(svm->_gachaCloseButton->node().ActiveSelf());
  EXPECT_EQ(ButtonColor(), kUnavailableButton);  // no points left
}

TEST_F(Skins, EveryDrawIsAmongTheSkinsNotYetOwned) {
  Open([](lf::SettingsStore& s) {
    s.SetInt("PanelGachaPoint", 40);
    s.SetString("PanelGetList", Flags(33));  // skins 33 and 34 left
  });
  EXPECT_EQ(svm->_gachaOddsText->text, "未所持のスキンはそれぞれ 2 分の 1");
  std::vector<int> got;
  for (int i = 0; i < 2; ++i) {
    svm->_gachaButton->Click();
    got.push_back(svm->_gachaIndex);
    FinishAnimation();
    svm->_gachaCloseButton->Click();
    // A press is ignored while the flag is up, so the next draw has to wait for the overlay to be
    // gone.
    ASSERT_TRUE(t.StepUntil([&] { return !svm->_gachaFlg; }, 60));
  }
  // The draws may come in either order; sorting makes the comparison independent of it, and still
  // fails if one skin was won twice.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{33, 34}));
  EXPECT_EQ(Stored("PanelGetList"), Flags(35));
  // All owned: unavailable, and a press does nothing at all, whatever the points.
  EXPECT_EQ(ButtonColor(), kUnavailableButton);
  svm->_gachaButton->Click();
  EXPECT_FALSE(svm->_gachaFlg);
  // Owning everything differs from having no points: here the popup stays closed as well.
  EXPECT_FALSE(svm->_gachaPopup->_canvasGroup->interactable);
  // 40 points less two draws; the third press cost nothing.
  EXPECT_EQ(t.app.store().GetInt("PanelGachaPoint", -1), 38);
}

TEST_F(Skins, EquippingAnOwnedSkin) {
  // Skin 3 is owned and free to equip, skin 2 is not owned, and skin 0 is equipped by default, so
  // the three clicks below cover each case.
  Open([](lf::SettingsStore& s) { s.SetString("PanelGetList", "1,1,0,1"); });
  // Not owned, or already equipped: nothing.
  writes.clear();
  Entry(2)->_button->Click();
  Entry(0)->_button->Click();
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(Entry(0)->EquipFlg());

  Entry(3)->_button->Click();
  EXPECT_EQ(t.app.store().GetInt("NowPanelID", -1), 3);
  EXPECT_TRUE(Entry(3)->EquipFlg());
  EXPECT_FALSE(Entry(0)->EquipFlg());
  EXPECT_EQ(Entry(3)->_button->node().Get<lf::Image>()->color, (lf::Color{1, 1, 1, 1}));
  EXPECT_EQ(Entry(3)->_panelImage->color, (lf::Color{1, 0, 1, 1}));
  // Equipping repaints two entries, so the one that lost its place is checked along with the new
  // one.
  EXPECT_EQ(Entry(0)->_button->node().Get<lf::Image>()->color, (lf::Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(Entry(0)->_panelImage->color, (lf::Color{0.5f, 0, 0.5f, 0.5f}));
  EXPECT_EQ(svm->_equipID, 3);
}

TEST_F(Skins, ALongerStoredListIsReadAndWrittenBackWhole) {
  // The extra entry has id 35, one past the last skin. It must not enter the draw, yet must
  // survive the list being written back.
  const std::string stored = Flags(1) + ",1";  // a 36th entry
  Open([&](lf::SettingsStore& s) {
    s.SetString("PanelGetList", stored);
    s.SetInt("PanelGachaPoint", 1);
  });
  EXPECT_EQ(Writes("PanelGetList"), 0);
  EXPECT_EQ(svm->_gachaSkinList.size(), 34u);
  svm->_gachaButton->Click();
  const std::string after = Stored("PanelGetList");
  // A draw turns one 0 into a 1, so the length stays the same unless an entry was lost or added.
  EXPECT_EQ(after.size(), stored.size());
  EXPECT_EQ(after.substr(after.size() - 2), ",1");
}

TEST_F(Skins, UnreadableStoredValuesAreLoggedAndLeftAsStored) {
  // Entry 1 is a letter and entry 3 has a leading space; both read as 0, while the plain 1 at
  // entry 2 still counts as owned.
  const std::string stored = "1,x,1, 1," + std::string("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
  Open([&](lf::SettingsStore& s) {
    s.SetString("PanelGetList", stored);
    s.SetInt("NowPanelID", 35);
  });
  EXPECT_EQ(svm->_getSkinList[1], 0);
  EXPECT_EQ(svm->_getSkinList[3], 0);
  EXPECT_EQ(svm->_getSkinList[2], 1);
  EXPECT_EQ(svm->_equipID, 0);
  EXPECT_TRUE(Entry(0)->EquipFlg());
  EXPECT_EQ(Writes("PanelGetList") + Writes("NowPanelID"), 0);
  // The fallback to skin 0 lives in memory only; the out-of-range 35 remains stored until the
  // player equips something.
  EXPECT_EQ(t.app.store().GetInt("NowPanelID", -1), 35);
  EXPECT_TRUE(t.app.log().Contains("(\"x\") is not a number; read as 0"));
  EXPECT_TRUE(t.app.log().Contains("stored equipped skin 35 is outside 0 ... 34; skin 0 is equipped"));
  // Equipping writes the id; the list stays as it was.
  Entry(2)->_button->Click();
  EXPECT_EQ(t.app.store().GetInt("NowPanelID", -1), 2);
  EXPECT_EQ(Stored("PanelGetList"), stored);
}

TEST_F(Skins, NegativePointsBuyNothing) {
  // A negative count is treated like zero: the popup opens and the value is neither spent nor
  // reset.
  Open([](lf::SettingsStore& s) { s.SetInt("PanelGachaPoint", -2); });
  EXPECT_EQ(ButtonColor(), kUnavailableButton);
  svm->_gachaButton->Click();
  EXPECT_FALSE(svm->_gachaFlg);
  EXPECT_EQ(t.app.store().GetInt("PanelGachaPoint", 0), -2);
  EXPECT_TRUE(svm->_gachaPopup->_canvasGroup->interactable);
}

TEST_F(Skins, CollectionOpensAndClosesOverHalfASecond) {
  Open();
  lf::FadeGroup* g = svm->_canvasGroup;
  EXPECT_EQ(g->alpha, 1.0f);
  svm->_closeButton->Click();
  EXPECT_FALSE(g->interactable);
  EXPECT_FALSE(g->blocksRaycasts);
  t.Step(15);
  // Half the fade is 15 steps, so the whole takes about 30. One step moves alpha by about 0.033,
  // and the tolerance allows for roughly one step either way.
  EXPECT_NEAR(g->alpha, 0.5f, 0.05f);
  t.Step(16);
  EXPECT_EQ(g->alpha, 0.0f);
  // Closed, its buttons take no clicks.
  svm->_gachaButton->Click();
  EXPECT_FALSE(svm->_gachaPopup->_canvasGroup->interactable);
}

TEST_F(Skins, MainScreenDrawsWithTheSameSpriteList) {
  Open();
  ASSERT_EQ(svm->_panelSpriteList.size(), 35u);
  for (int i = 0; i < 35; ++i) EXPECT_EQ(svm->GetPanelSprite(i), "panel_skin_" + std::to_string(i));
}

TEST_F(Skins, TheGridScrollsAndADragIsNotAClick) {
  // Entry 1 is owned but not equipped, so a drag wrongly taken for a click would equip it and show
  // up in the checks below.
  Open([](lf::SettingsStore& s) { s.SetString("PanelGetList", "1,1"); });
  SkinScrollGrid* grid = svm->_scrollParent->node().Parent()->Get<SkinScrollGrid>();
  ASSERT_NE(grid, nullptr);
  ASSERT_GT(grid->MaxScroll(), 0.0f);
  auto* last = Entry(34)->node().Get<lf::FadeGroup>();
  // The last entry starts out of view, where it is faded and takes no input.
  EXPECT_LT(last->alpha, 1.0f);
  EXPECT_FALSE(last->interactable);
  // Drag upwards from entry 1 (owned, not equipped) well past the end.
  const auto r = Entry(1)->node().Get<lf::UiRect>()->CanvasRect();
  const float x = r.x + r.w / 2, y = r.y + r.h / 2;
  t.app.input().PointerDown(x, y);
  t.Step();
  for (int i = 1; i <= 10; ++i) {
    // Ten moves of 60 make 600 in total, each with its own step, so the grid sees a gradual drag;
    // the scroll must then stop exactly at its maximum.
    t.app.input().PointerMove(x, y + 60.0f * static_cast<float>(i));
    t.Step();
  }
  t.app.input().PointerUp(x, y + 600);
  t.Step(2);
  EXPECT_FLOAT_EQ(grid->scroll, grid->MaxScroll());
  EXPECT_EQ(last->alpha, 1.0f);
  EXPECT_TRUE(last->interactable);
  EXPECT_FALSE(Entry(1)->EquipFlg());
  // The default -1 comes back, so no equipped id was ever stored.
  EXPECT_EQ(t.app.store().GetInt("NowPanelID", -1), -1);
  EXPECT_TRUE(Entry(1)->_button->interactable);
}

namespace {

double Luminance(const lf::Color& c) {
  auto lin = [](float v) { return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}
// The order of the arguments does not matter. Equal colours give 1, white on black gives 1.05 /
// 0.05 = 21, and the added 0.05 keeps the divisor above zero.
double Contrast(const lf::Color& a, const lf::Color& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// The unavailable gacha keeps its caption's own look, yet what is drawn reads
// on the button's plate (at least 3 : 1 for a dimmed item; the caption is
// reported as a plain label, so 4.5 : 1).
TEST_F(Skins, TheUnavailableGachaCaptionReadsOnItsPlate) {
  Open();
  EXPECT_EQ(ButtonTextColor(), kUnavailableText);
  lf::Node& button = svm->_gachaButton->node();
  ASSERT_TRUE(button.Find("Text") && button.Find("DrawnText") && button.Find("Plate"));
  const lf::Text* stored = button.Find("Text")->Get<lf::Text>();
  const lf::Text* drawn = button.Find("DrawnText")->Get<lf::Text>();
  const lf::Color plate = button.Find("Plate")->Get<lf::Image>()->color;
  // The drawn caption is compared only after a step, here and again after the look changes below.
  t.Step();
  EXPECT_FALSE(stored->enabled);
  EXPECT_TRUE(drawn->enabled);
  EXPECT_EQ(drawn->text, stored->text);
  EXPECT_GE(Contrast(drawn->color, plate), 4.5) << drawn->color.r;
  // Available: the drawn caption is the stored white.
  svm->_skinGachaPoint = 1;
  // The point count was set directly on the manager, so the look has to be worked out again by
  // hand; no draw takes place.
  svm->GachaPlayCheck();
  t.Step();
  EXPECT_EQ(ButtonTextColor(), kWhite);
  EXPECT_EQ(drawn->color, kWhite);
  EXPECT_GE(Contrast(drawn->color, plate), 4.5);
}
