// PanelSkinContent: one entry of the skin collection. It shows the skin once it
// is owned (the template's locked sprite until then) and marks the equipped
// entry; a click equips an owned skin.
#pragma once

#include "platform/Component.h"
#include "platform/Math.h"

namespace lf {
class Button;
class Image;
class Node;
}  // namespace lf
class SkinViewManager;

class PanelSkinContent : public lf::Component {
 public:
  // Entry looks: equipped, and not equipped (also the template's own colours).
  static constexpr lf::Color kEquipButtonColor{1, 1, 1, 1};
  static constexpr lf::Color kEquipPanelColor{1, 0, 1, 1};
  static constexpr lf::Color kRemoveButtonColor{0.5f, 0.5f, 0.5f, 1};
  static constexpr lf::Color kRemovePanelColor{0.5f, 0, 0.5f, 0.5f};

  lf::Image* _panelImage = nullptr;
  lf::Button* _button = nullptr;
  lf::Node* _lockMark = nullptr;  // drawn over a skin not owned yet; bound in the template, may be absent
  SkinViewManager* _skinViewManager = nullptr;
  int _skinID = 0;
  bool _unlockFlg = false;
  bool _equipFlg = false;

  void Init(SkinViewManager* skinViewManager, int skinID, bool unlockFlg, bool equipFlg);
  void Remove();
  void Unlock();
  bool EquipFlg() const { return _equipFlg; }
  void Select();

 private:
  void SetEquipLook();
};
