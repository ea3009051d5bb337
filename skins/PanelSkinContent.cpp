/*
 * Keeps one entry's owned and equipped flags in step with its colours, sprite and lock mark. A
 * click goes to Select, which colours this entry and then calls the manager's SetEquip, and that
 * in turn calls Remove on the entry equipped before.
 */
#include "skins/PanelSkinContent.h"

#include "platform/Node.h"
#include "platform/Scene.h"
#include "skins/SkinViewManager.h"

void PanelSkinContent::Init(SkinViewManager* skinViewManager, int skinID, bool unlockFlg, bool equipFlg) {
  _skinViewManager = skinViewManager;
  _skinID = skinID;
  _unlockFlg = unlockFlg;
  _equipFlg = equipFlg;
  if (_unlockFlg && _panelImage && _skinViewManager) _panelImage->sprite = _skinViewManager->GetPanelSprite(skinID);
  if (_lockMark) _lockMark->Activate(!_unlockFlg);
  if (_equipFlg) SetEquipLook();
  if (_button) _button->AddListener([this] { Select(); });
}

void PanelSkinContent::SetEquipLook() {
  if (_button)
    if (auto* img = _button->node().Get<lf::Image>()) img->color = kEquipButtonColor;
  if (_panelImage) _panelImage->color = kEquipPanelColor;
}

void PanelSkinContent::Remove() {
  _equipFlg = false;
  if (_button)
    if (auto* img = _button->node().Get<lf::Image>()) img->color = kRemoveButtonColor;
  if (_panelImage) _panelImage->color = kRemovePanelColor;
}

void PanelSkinContent::Unlock() {
  _unlockFlg = true;
  if (_lockMark) _lockMark->Activate(false);
  if (_panelImage && _skinViewManager) _panelImage->sprite = _skinViewManager->GetPanelSprite(_skinID);
}

void PanelSkinContent::Select() {
  // The equipped test matters: on a second click SetEquip would call Remove on this same entry,
  // leaving it in the unequipped colours.
  if (_equipFlg || !_unlockFlg) return;
  SetEquipLook();
  if (_skinViewManager) _skinViewManager->SetEquip(_skinID);
  _equipFlg = true;
}
