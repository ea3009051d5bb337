// SkinViewManager: the collection of the 35 panel skins on the Title screen.
// It reads which skins are owned ("PanelGetList", flags by skin id), which one
// is equipped ("NowPanelID") and the gacha points ("PanelGachaPoint"); it lets
// the player equip an owned skin and spend one point on a draw among the skins
// not yet owned, each equally likely. A draw is stored before its animation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/Component.h"
#include "platform/Routine.h"

namespace lf {
class Animator;
class Button;
class FadeGroup;
class Image;
class ParticleSystem;
class Text;
class UiRect;
}  // namespace lf
class GachaPopup;
class PanelSkinContent;

class SkinViewManager : public lf::Component {
 public:
  static constexpr float kFadeTime = 0.5f;

  // --- bound in the layout ---
  lf::FadeGroup* _canvasGroup = nullptr;
  lf::Button* _gachaButton = nullptr;
  lf::Button* _closeButton = nullptr;
  lf::UiRect* _scrollParent = nullptr;
  lf::Template _skinContentTemplate;
  std::vector<std::string> _panelSpriteList;
  lf::Animator* _gachaAnimator = nullptr;
  lf::FadeGroup* _gachaCanvasGroup = nullptr;
  lf::Image* _gachaPanel = nullptr;
  lf::Button* _gachaCloseButton = nullptr;
  std::vector<lf::ParticleSystem*> _gachaParticleList;
  GachaPopup* _gachaPopup = nullptr;
  lf::Text* _gachaOddsText = nullptr;   // "1 in N" under the gacha button
  lf::Text* _gachaPointText = nullptr;  // points left

  // --- state ---
  int _equipID = 0;
  std::vector<PanelSkinContent*> _skinContentList;
  std::string _getSkinString;
  std::vector<int> _getSkinList;
  std::vector<int> _gachaSkinList;
  bool _gachaFlg = false;
  int _skinGachaPoint = 0;
  int _gachaIndex = 0;
  // The screen's button sounds by index (2: a skin won, 3: the gacha's close);
  // the Title screen hands them in, as skins/ sits below it.
  std::function<void(int seID)> _playSE;

  void Init(std::function<void(int seID)> playSE);
  void Show(bool show);
  void SetEquip(int equipID);
  std::string GetPanelSprite(int index) const;
  void GachaPlay();
  void GachaPlayCheck();

  lf::Routine ShowRoutine(float from, float to);
  lf::Routine GachaAnimator();
  lf::Routine GachaClose();

  // The points and odds lines, in the player's language.
  void RefreshGachaTexts();

 private:
  void StoreSkinList();
  // The stored text of each entry, kept so that entries this copy cannot read
  // are written back as they were.
  std::vector<std::string> _getSkinPieces;
  lf::RoutineHandle _showRoutine;
  lf::RoutineHandle _gachaCloseRoutine;
};
