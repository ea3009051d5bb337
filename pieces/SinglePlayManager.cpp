/*
 * Spawns the computer opponent's hand from the bound template, giving each piece this manager and
 * resetting it before it joins the list.
 */
#include "pieces/SinglePlayManager.h"

#include "pieces/AIManager.h"
#include "pieces/HoldBlockNPC.h"
#include "platform/Node.h"

namespace {
constexpr int kHandSize = 3;
}

void SinglePlayManager::Init(::MainManager* mainManager) {
  _mainManager = mainManager;
  if (_aiManager) _aiManager->Init(this);
  _holdBlockList.clear();
  for (int i = 0; i < kHandSize; ++i) {
    lf::Node* n = app().Spawn(_holdBlockNPCTemplate, nullptr);
    HoldBlockNPC* npc = n ? n->Get<HoldBlockNPC>() : nullptr;
    // A failed spawn is logged and skipped, so the list may hold fewer than kHandSize.
    if (!npc) {
      app().log().Error("pieces", "the opponent's hand template has no HoldBlockNPC");
      continue;
    }
    npc->SetSinglePlayManager(this);
    npc->ResetBlockList();
    npc->ResetBlockContainer();
    _holdBlockList.push_back(npc);
  }
}
