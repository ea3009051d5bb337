// SinglePlayManager, with AIManager and HoldBlockNPC: the beginnings of a game
// against a computer opponent. Nothing creates or calls them and the opponent
// does nothing; matches are always between two copies over the room service.
#pragma once

#include <vector>

#include "platform/App.h"
#include "platform/Component.h"

class AIManager;
class HoldBlockNPC;
class MainManager;

class SinglePlayManager : public lf::Component {
 public:
  AIManager* _aiManager = nullptr;        // bound in the scene
  lf::Template _holdBlockNPCTemplate;     // bound in the scene

  void Init(::MainManager* mainManager);
  ::MainManager* MainManager() const { return _mainManager; }
  const std::vector<HoldBlockNPC*>& HoldBlockList() const { return _holdBlockList; }

 private:
  ::MainManager* _mainManager = nullptr;
  std::vector<HoldBlockNPC*> _holdBlockList;
};
