/*
 * Loads the equipped skin, owned flags and points from the settings store, builds one entry per
 * skin from them, and writes changes back as they happen. Ownership sits in two parallel lists:
 * the numbers drive decisions, the text pieces are what gets stored. A draw passes through
 * GachaPlay, which settles and saves the result, GachaAnimator, which only shows it, and
 * GachaClose, which unlocks the entry and clears _gachaFlg. Init has to run first, because
 * equipping and drawing index the lists it fills.
 */
#include "skins/SkinViewManager.h"

#include <charconv>
#include <utility>

#include "common/Const.h"
#include "common/GameSettings.h"
#include "platform/Fade.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
#include "skins/GachaPopup.h"
#include "skins/PanelSkinContent.h"

namespace {
constexpr int kSkinMax = Common::Const::PANEL_SKIN_MAX;
constexpr lf::Color kAvailable{1, 1, 1, 1};
constexpr lf::Color kUnavailableButton = lf::Color{0.5f, 0.5f, 0.5f, 1} * 0.75f;
constexpr lf::Color kUnavailableText = lf::Color{1, 1, 1, 1} * 0.5f;

// The whole text has to be one int: "12" and "-1" pass, while "1x", " 1" and a number too large
// for int fail. On failure out may still have been written.
bool ParseDecimal(const std::string& s, int& out) {
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

std::string Join(const std::vector<std::string>& pieces) {
  std::string s;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) s += ',';
    s += pieces[i];
  }
  return s;
}
}  // namespace

void SkinViewManager::Init(std::function<void(int seID)> playSE) {
  auto& store = app().store();
  auto& log = app().log();
  // No draw running; remember the title screen.
  _gachaFlg = false;
  _playSE = std::move(playSE);
  // Read the equipped skin, the owned list and the gacha points.
  _equipID = store.GetInt(Common::Const::NOW_PANEL_ID, 0);
  if (_equipID < 0 || _equipID >= kSkinMax) {
    log.Warnf("skins", "stored equipped skin {} is outside 0 ... {}; skin 0 is equipped", _equipID, kSkinMax - 1);
    _equipID = 0;  // the stored value stays until the player equips a skin
  }
  // With nothing stored the list is "1", so skin 0 is owned from the start and the fill-up below
  // adds a "0" for each other skin.
  _getSkinString = store.GetString(Common::Const::PANEL_GET_LIST, "1");
  _skinGachaPoint = store.GetInt(Common::Const::PANEL_GACHA_POINT, 0);
  // One flag per skin id; an entry that is not a decimal int counts as 0.
  _getSkinList.clear();
  _getSkinPieces.clear();
  _gachaSkinList.clear();
  size_t from = 0;
  while (true) {
    // Splits at each comma and keeps empty pieces, so positions stay equal to skin ids: "1,,0"
    // gives three entries, the middle one logged and read as 0.
    const size_t comma = _getSkinString.find(',', from);
    std::string piece = _getSkinString.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    int flag = 0;
    if (!ParseDecimal(piece, flag)) {
      log.Warnf("skins", "owned-skin entry {} (\"{}\") is not a number; read as 0", _getSkinList.size(), piece);
      // For text like "1x" the parser has already put 1 into flag before the trailing character
      // fails it, so the flag is cleared again.
      flag = 0;
    }
    _getSkinList.push_back(flag);
    _getSkinPieces.push_back(std::move(piece));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // Fill up to one flag per skin and store that at once.
  if (static_cast<int>(_getSkinList.size()) < kSkinMax) {
    // Both lists grow together to keep their indexes matched. A stored list longer than kSkinMax
    // is not cut: its extra pieces get no entry, but Join still writes them back.
    while (static_cast<int>(_getSkinList.size()) < kSkinMax) {
      _getSkinList.push_back(0);
      _getSkinPieces.push_back("0");
    }
    StoreSkinList();
  }
  // One entry per skin; the skins not owned yet are the gacha's prizes.
  for (PanelSkinContent* old : _skinContentList)
    if (old) app().Destroy(&old->node());
  _skinContentList.clear();
  for (int i = 0; i < kSkinMax; ++i) {
    lf::Node* parent = _scrollParent ? &_scrollParent->node() : &node();
    lf::Node* n = _skinContentTemplate ? app().Spawn(_skinContentTemplate, parent) : nullptr;
    PanelSkinContent* entry = n ? n->FindInChildren<PanelSkinContent>() : nullptr;
    const int flag = _getSkinList[static_cast<size_t>(i)];
    if (entry) entry->Init(this, i, flag == 1, i == _equipID);
    // Pushed even when null, so that the index stays the skin id; users of the list test for null.
    _skinContentList.push_back(entry);
    // Flag 1 means owned and 0 means a prize. Any other number, such as 2, leaves the skin locked
    // and also out of the draw.
    if (flag == 0) _gachaSkinList.push_back(i);
  }
  if (!_skinContentTemplate) log.Error("skins", "no skin entry template bound");
  // Wire the buttons.
  if (_gachaButton) _gachaButton->AddListener([this] { GachaPlay(); });
  GachaPlayCheck();
  if (_gachaCloseButton)
    _gachaCloseButton->AddListener([this] {
      if (!_gachaCloseRoutine.Running()) _gachaCloseRoutine = Run(GachaClose());  // one close at a time
    });
  if (_closeButton) _closeButton->AddListener([this] { Show(false); });
}

void SkinViewManager::StoreSkinList() {
  _getSkinString = Join(_getSkinPieces);
  app().store().SetString(Common::Const::PANEL_GET_LIST, _getSkinString);
}

// Input switches at once, ahead of the fade, so a closing screen takes no more clicks while it is
// still visible.
void SkinViewManager::Show(bool show) {
  if (_canvasGroup) {
    _canvasGroup->interactable = show;
    _canvasGroup->blocksRaycasts = show;
  }
  _showRoutine.Stop();
  _showRoutine = Run(show ? ShowRoutine(0, 1) : ShowRoutine(1, 0));
}

lf::Routine SkinViewManager::ShowRoutine(float from, float to) {
  if (!_canvasGroup) co_return;
  _canvasGroup->alpha = from;
  float timer = 0;
  while (timer < kFadeTime) {
    co_await lf::NextFrame{};
    const float dt = app().clock().DeltaTime();
    timer += dt;
    // The factor 2 belongs to kFadeTime: 0.5 seconds at 2 per second covers the full range. Frames
    // of 0.2 s would add 0.4 three times and reach 1.2, which the assignment after the loop brings
    // back to the target.
    _canvasGroup->alpha += 2 * dt * (to - from);
  }
  _canvasGroup->alpha = to;
}

void SkinViewManager::SetEquip(int equipID) {
  if (equipID < 0 || equipID >= kSkinMax) return;
  // Has to run before _equipID is overwritten, as it finds the entry losing its mark by the old
  // id. The newly equipped entry is coloured by its own Select.
  if (_equipID >= 0 && _equipID < static_cast<int>(_skinContentList.size()))
    if (PanelSkinContent* cur = _skinContentList[static_cast<size_t>(_equipID)]) cur->Remove();
  _equipID = equipID;
  app().store().SetInt(Common::Const::NOW_PANEL_ID, equipID);
}

std::string SkinViewManager::GetPanelSprite(int index) const {
  if (index < 0 || index >= static_cast<int>(_panelSpriteList.size())) return std::string();
  return _panelSpriteList[static_cast<size_t>(index)];
}

// Only recolours the button and refreshes the texts; the button stays clickable, so a press
// without points still reaches GachaPlay and opens the popup.
void SkinViewManager::GachaPlayCheck() {
  // A negative count (not produced by the game) is no points either.
  const bool available = !_gachaSkinList.empty() && _skinGachaPoint > 0;
  if (_gachaButton) {
    if (auto* img = _gachaButton->node().Get<lf::Image>()) img->color = available ? kAvailable : kUnavailableButton;
    if (lf::Node* t = _gachaButton->node().Find("Text"))
      if (auto* label = t->Get<lf::Text>()) label->color = available ? kAvailable : kUnavailableText;
  }
  RefreshGachaTexts();
}

void SkinViewManager::RefreshGachaTexts() {
  const bool english = Common::GameSettings::English(app().store(), app().log());
  if (_gachaOddsText) {
    const size_t n = _gachaSkinList.size();
    _gachaOddsText->text = english ? (n == 0 ? std::string("All skins collected")
                                             : fmt::format("Each skin not yet owned: 1 in {}", n))
                                   : (n == 0 ? std::string("すべてのスキンを集めました")
                                             : fmt::format("未所持のスキンはそれぞれ {} 分の 1", n));
  }
  const int points = _skinGachaPoint > 0 ? _skinGachaPoint : 0;
  if (_gachaPointText)
    _gachaPointText->text = english ? fmt::format("Points: {}", points) : fmt::format("ポイント: {}", points);
}

void SkinViewManager::GachaPlay() {
  // _gachaFlg stays set from here until GachaClose ends, so one draw cannot start inside another.
  // An empty prize list also returns before the points test, so no popup appears once there is
  // nothing left to win.
  if (_gachaFlg || _gachaSkinList.empty()) return;
  if (_skinGachaPoint <= 0) {
    if (_gachaPopup) _gachaPopup->Show(true);
    return;
  }
  _gachaFlg = true;
  const int p = app().random().Range(0, static_cast<int>(_gachaSkinList.size()));
  // p is a position in the prize list, not a skin id: with prizes {3, 7, 9}, p = 1 wins skin 7 and
  // leaves {3, 9}.
  _gachaIndex = _gachaSkinList[static_cast<size_t>(p)];
  _gachaSkinList.erase(_gachaSkinList.begin() + p);
  _getSkinList[static_cast<size_t>(_gachaIndex)] = 1;
  // The piece has to change along with the flag, because Join builds the stored list from the
  // pieces alone.
  _getSkinPieces[static_cast<size_t>(_gachaIndex)] = "1";
  _skinGachaPoint -= 1;
  // The win and the spent point land together, before any animation.
  auto& store = app().store();
  store.Batch([&] {
    _getSkinString = Join(_getSkinPieces);
    store.SetString(Common::Const::PANEL_GET_LIST, _getSkinString);
    store.SetInt(Common::Const::PANEL_GACHA_POINT, _skinGachaPoint);
  });
  app().log().Infof("skins", "gacha: skin {} won, {} points left", _gachaIndex, _skinGachaPoint);
  RefreshGachaTexts();
  // Skin 0 stands in during the fall; GachaAnimator swaps in the won sprite after the landing.
  if (_gachaPanel) _gachaPanel->sprite = GetPanelSprite(0);
  Run(GachaAnimator());
}

lf::Routine SkinViewManager::GachaAnimator() {
  auto dt = [this] { return app().clock().DeltaTime(); };
  // Hide the close button and take input while the draw plays.
  if (_gachaCloseButton) _gachaCloseButton->node().Activate(false);
  if (_gachaCanvasGroup) {
    _gachaCanvasGroup->interactable = true;
    _gachaCanvasGroup->blocksRaycasts = true;
    _gachaCanvasGroup->alpha = 0;
    // Fade the draw in.
    co_await lf::Fade::Up(_gachaCanvasGroup->alpha, 1, [&] { return 2 * dt(); }).StepFirst();
    _gachaCanvasGroup->alpha = 1;
  }
  // Without an animator the result is shown straight away, and the close button has to come back
  // here too, since it was hidden above.
  if (!_gachaAnimator) {
    if (_gachaPanel) _gachaPanel->sprite = GetPanelSprite(_gachaIndex);
    if (_gachaCloseButton) _gachaCloseButton->node().Activate(true);
    co_return;
  }
  // The panel falls.
  _gachaAnimator->enabled = true;
  _gachaAnimator->Play("GachaPanelFall");
  co_await lf::Frames{2};
  // The landing sound near the end of the fall, then the won skin's sprite.
  for (int check = 1, played = 0;; ++check) {
    const float t = _gachaAnimator->NormalizedTime();
    // The first reading never triggers the sound, and played limits it to one. Readings of 0.75,
    // 0.83 and 0.9 sound at 0.83. A jump from 0.7 to 1 still sounds, because this test comes
    // before the break.
    if (check >= 2 && !played && t > 0.8f) {
      if (_playSE) _playSE(2);
      played = 1;
    }
    if (t >= 1) break;
    co_await lf::NextFrame{};
  }
  if (_gachaPanel) _gachaPanel->sprite = GetPanelSprite(_gachaIndex);
  _gachaAnimator->Play("GachaPanelSpawn");
  co_await lf::Frames{2};
  // The skin appears.
  for (int check = 1, played = 0;; ++check) {
    const float t = _gachaAnimator->NormalizedTime();
    // Works like the fall's loop with an earlier mark: readings of 0.68 and 0.74 play the sound at
    // 0.74.
    if (check >= 2 && !played && t > 0.7f) {
      if (_playSE) _playSE(3);
      played = 1;
    }
    if (t >= 1) break;
    co_await lf::NextFrame{};
  }
  if (_gachaCloseButton) _gachaCloseButton->node().Activate(true);
}

// The entry is unlocked here rather than in GachaPlay, so the collection does not show the win
// before the draw is closed.
lf::Routine SkinViewManager::GachaClose() {
  // Unlock the won skin and stop the draw's effects.
  if (_gachaIndex >= 0 && _gachaIndex < static_cast<int>(_skinContentList.size()))
    if (PanelSkinContent* e = _skinContentList[static_cast<size_t>(_gachaIndex)]) e->Unlock();
  if (_gachaAnimator) _gachaAnimator->enabled = false;
  for (lf::ParticleSystem* p : _gachaParticleList)
    if (p) p->node().Activate(false);
  if (_gachaCanvasGroup) {
    _gachaCanvasGroup->alpha = 1;
    // Fade the draw out.
    co_await lf::Fade::Down(_gachaCanvasGroup->alpha, 0, [this] { return 2 * app().clock().DeltaTime(); }).StepFirst();
    // Let input through again.
    lf::SetShown(*_gachaCanvasGroup, false);
  }
  if (_gachaCloseButton) _gachaCloseButton->node().Activate(false);
  // Cleared only after the fade-out, so a new draw cannot start while the old one is still leaving
  // the screen. The button check follows because GachaPlay refreshed just the texts: after the
  // last point is spent, the button turns grey here.
  _gachaFlg = false;
  GachaPlayCheck();
}
