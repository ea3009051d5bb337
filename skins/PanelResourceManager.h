// PanelResourceManager: the panel skin sprites of the Main screen and the
// local player's equipped skin id. Hand squares and the local side's blocks
// use GetPlayerSprite(); the opponent's blocks use GetSprite(their skin id).
//
// The layout binds _panelSpriteList (sprite names, index = skin id). An id
// outside the list draws with skin 0 rather than invisibly; a stored equipped
// id outside 0 ... 34 is logged and skin 0 is used (the store is left as is).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/Component.h"

class PanelResourceManager : public lf::Component {
 public:
  std::vector<std::string> _panelSpriteList;  // bound in the layout

  int PanelID() const { return _panelID; }
  std::string GetPlayerSprite() const;
  std::string GetSprite(int index) const;
  // Reads the equipped skin from the settings store ("NowPanelID").
  void LoadPanelID();

 protected:
  void OnStarted() override { LoadPanelID(); }

 private:
  std::string SpriteOrDefault(int index, const char* what) const;

  int _panelID = 0;
  mutable std::set<int> _reportedIds;  // bad ids already logged, to keep the log readable
};
