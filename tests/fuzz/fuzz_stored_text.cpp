// The readers of stored text: the rating (decimal text of an int), the owned
// skin list (comma-separated flags), the equipped skin and the gacha points.
// Whatever a damaged or hand-edited store holds, the game reads a usable
// value, never loses an entry it cannot read, and a gacha draw moves exactly
// one point into exactly one skin flag.
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Const.h"
#include "common/Rating.h"
#include "platform/App.h"
#include "platform/SettingsStore.h"
#include "skins/PanelResourceManager.h"
#include "skins/SkinViewManager.h"
#include "tests/fuzz/support/FuzzApp.h"
#include "tests/fuzz/support/FuzzInput.h"

namespace {

using Common::Const;
constexpr int kSkins = Const::PANEL_SKIN_MAX;

// The rating's reading, written out independently: '-'? digit+, inside int.
bool ReferenceDecimal(const std::string& s, int& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') { neg = true; ++i; }
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// Stores a value under key as the type the input picks: the game's readers
// must cope with a key that holds another type than they expect.
void StoreAs(lf::SettingsStore& store, const char* key, uint8_t kind, const std::string& text, int32_t number) {
  switch (kind % 4) {
    case 0: store.SetString(key, text); break;
    case 1: store.SetInt(key, number); break;
    case 2: store.SetFloat(key, static_cast<float>(number) / 7.0f); break;
    default: break;  // absent
  }
}

std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    const size_t c = s.find(',', from);
    out.push_back(s.substr(from, c == std::string::npos ? std::string::npos : c - from));
    if (c == std::string::npos) return out;
    from = c + 1;
  }
}

void CheckRating(lf::App& app, lf::FuzzInput& in) {
  auto& store = app.store();
  const uint8_t kind = in.Byte();
  const std::string text = in.String(24);
  StoreAs(store, Const::PLAYER_RATE_KEY, kind, text, static_cast<int32_t>(in.U32()));

  int ref = 0, parsed = 0;
  const bool refOk = ReferenceDecimal(text, ref);
  LF_FUZZ_CHECK(Common::Rating::ParseDecimalInt(text, parsed) == refOk);
  if (refOk) LF_FUZZ_CHECK(parsed == ref);

  const int before = Common::Rating::Read(store, app.log());
  if (kind % 4 == 0) LF_FUZZ_CHECK(before == (refOk ? ref : Common::Rating::kStart));
  else LF_FUZZ_CHECK(before == Common::Rating::kStart);  // not text: the default text is read

  const int steps = in.Byte() % 4;
  int expect = before;
  for (int i = 0; i < steps; ++i) {
    const int delta = in.Bool() ? Common::Rating::kStep : -Common::Rating::kStep;
    long long e = static_cast<long long>(expect) + delta;
    e = e > INT_MAX ? INT_MAX : (e < INT_MIN ? INT_MIN : e);
    expect = static_cast<int>(e);
    LF_FUZZ_CHECK(Common::Rating::Change(store, app.log(), delta) == expect);
    // What is stored is always readable decimal text again.
    LF_FUZZ_CHECK(store.GetString(Const::PLAYER_RATE_KEY, "") == std::to_string(expect));
  }
}

void CheckSkins(lf::App& app, lf::FuzzInput& in) {
  auto& store = app.store();
  const uint8_t listKind = in.Byte();
  const std::string list = in.String(255);
  StoreAs(store, Const::PANEL_GET_LIST, listKind, list, static_cast<int32_t>(in.U32()));
  const uint8_t equipKind = in.Byte();
  const int32_t equip = static_cast<int32_t>(in.U32()) % 64 - 16;
  StoreAs(store, Const::NOW_PANEL_ID, equipKind, std::to_string(equip), equip);
  const uint8_t pointKind = in.Byte();
  const int32_t points = static_cast<int32_t>(in.U32()) % 8 - 2;
  StoreAs(store, Const::PANEL_GACHA_POINT, pointKind, std::to_string(points), points);
  const int draws = in.Byte() % 4;

  const std::string readList = listKind % 4 == 0 ? list : std::string("1");
  const std::vector<std::string> pieces = SplitCommas(readList);
  const int readPoints = pointKind % 4 == 1 ? points : 0;
  const int readEquip = equipKind % 4 == 1 ? equip : 0;

  lf::Node* n = app.NewNode("SkinView");
  auto* view = n->Add<SkinViewManager>();
  auto* panels = app.NewNode("Panels")->Add<PanelResourceManager>();
  panels->_panelSpriteList.assign(kSkins, "panel");
  view->Init(nullptr);
  panels->LoadPanelID();

  // Equipped: the stored id when it is a skin, else skin 0.
  LF_FUZZ_CHECK(view->_equipID == (readEquip >= 0 && readEquip < kSkins ? readEquip : 0));
  LF_FUZZ_CHECK(panels->PanelID() == view->_equipID);
  LF_FUZZ_CHECK(view->_skinGachaPoint == readPoints);
  LF_FUZZ_CHECK(!panels->GetPlayerSprite().empty());

  // One flag per skin at least; every entry the game could not read is kept as it was.
  const size_t size = view->_getSkinList.size();
  LF_FUZZ_CHECK(size == std::max(pieces.size(), static_cast<size_t>(kSkins)));
  const std::vector<std::string> stored = SplitCommas(store.GetString(Const::PANEL_GET_LIST, "<none>"));
  if (pieces.size() >= static_cast<size_t>(kSkins)) {
    if (listKind % 4 == 0) LF_FUZZ_CHECK(stored == pieces);  // nothing to fill: the store is untouched
  } else {
    LF_FUZZ_CHECK(stored.size() == static_cast<size_t>(kSkins));
    for (size_t i = 0; i < pieces.size(); ++i) LF_FUZZ_CHECK(stored[i] == pieces[i]);
    for (size_t i = pieces.size(); i < stored.size(); ++i) LF_FUZZ_CHECK(stored[i] == "0");
  }
  std::vector<int> drawable;
  for (int i = 0; i < kSkins; ++i)
    if (view->_getSkinList[static_cast<size_t>(i)] == 0) drawable.push_back(i);
  LF_FUZZ_CHECK(view->_gachaSkinList == drawable);

  // Draws: one point becomes one flag, stored together; without points or skins nothing moves.
  for (int d = 0; d < draws; ++d) {
    const std::string listBefore = store.GetString(Const::PANEL_GET_LIST, "");
    const int pointsBefore = store.GetInt(Const::PANEL_GACHA_POINT, 0);
    const int localPoints = view->_skinGachaPoint;
    const std::vector<int> drawableBefore = view->_gachaSkinList;
    view->_gachaFlg = false;  // the previous draw's overlay closed
    view->GachaPlay();
    const std::vector<std::string> after = SplitCommas(store.GetString(Const::PANEL_GET_LIST, ""));
    const std::vector<std::string> was = SplitCommas(listBefore);
    if (localPoints <= 0 || drawableBefore.empty()) {
      LF_FUZZ_CHECK(store.GetString(Const::PANEL_GET_LIST, "") == listBefore);
      LF_FUZZ_CHECK(store.GetInt(Const::PANEL_GACHA_POINT, 0) == pointsBefore);
      continue;
    }
    LF_FUZZ_CHECK(store.GetInt(Const::PANEL_GACHA_POINT, -99) == localPoints - 1);
    LF_FUZZ_CHECK(after.size() == was.size());
    int changed = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i] == was[i]) continue;
      ++changed;
      LF_FUZZ_CHECK(after[i] == "1");
      LF_FUZZ_CHECK(std::find(drawableBefore.begin(), drawableBefore.end(), static_cast<int>(i)) != drawableBefore.end());
    }
    LF_FUZZ_CHECK(changed == 1);
    LF_FUZZ_CHECK(view->_gachaSkinList.size() + 1 == drawableBefore.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lf::FuzzInput in(data, size);
  auto app = lf::MakeFuzzApp(in.U32());
  CheckRating(*app, in);
  CheckSkins(*app, in);
  app->StepFrames(in.Byte() % 4);  // a draw's animation starts without a layout
  return 0;
}
