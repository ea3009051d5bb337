/*
 * Turns skin ids into sprite names for both sides through one lookup, so a bad id gets the same
 * fallback whoever it belongs to. LoadPanelID puts the equipped id in memory, and the getters work
 * from that copy without reading the store.
 */
#include "skins/PanelResourceManager.h"

#include "common/Const.h"
#include "platform/App.h"
#include "platform/SettingsStore.h"

namespace {
constexpr const char* kNowPanelIdKey = Common::Const::NOW_PANEL_ID;
constexpr int kSkinCount = Common::Const::PANEL_SKIN_MAX;
}  // namespace

void PanelResourceManager::LoadPanelID() {
  const int stored = app().store().GetInt(kNowPanelIdKey, 0);
  if (stored < 0 || stored >= kSkinCount) {
    // Not written back: the collection on the Title screen owns that key.
    app().log().Warnf("skins", "stored equipped skin {} is outside 0 ... {}; drawing with skin 0", stored,
                      kSkinCount - 1);
    _panelID = 0;
    return;
  }
  _panelID = stored;
}

std::string PanelResourceManager::GetPlayerSprite() const { return SpriteOrDefault(_panelID, "own"); }

std::string PanelResourceManager::GetSprite(int index) const { return SpriteOrDefault(index, "opponent's"); }

std::string PanelResourceManager::SpriteOrDefault(int index, const char* what) const {
  if (index >= 0 && static_cast<size_t>(index) < _panelSpriteList.size())
    return _panelSpriteList[static_cast<size_t>(index)];
  // insert gives true just the first time an id comes by, so repeated lookups of a bad id log one
  // line, whichever side asks.
  if (_reportedIds.insert(index).second)
    app().log().Warnf("skins", "{} skin id {} is not in the skin list; drawing with skin 0", what, index);
  return _panelSpriteList.empty() ? std::string() : _panelSpriteList.front();
}
