/*
 * Chooses a group id for one opponent piece by peeking at the next piece in the dealing order.
 * While the local hand already holds that group, it takes and discards pieces until another group
 * comes up. Init has to supply the manager first; without it the id stays unchanged.
 */
#include "pieces/HoldBlockNPC.h"

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "main_screen/MainManager.h"
#include "match/ClientManager.h"
#include "pieces/HoldBlock.h"
#include "pieces/SinglePlayManager.h"
#include "platform/App.h"

namespace {
constexpr int kMaxSkips = 256;
}

void HoldBlockNPC::Init(SinglePlayManager* singlePlayManager) {
  _singlePlayManager = singlePlayManager;
  ResetBlockList();
  ResetBlockContainer();
}

void HoldBlockNPC::Reset() {
  ResetBlockList();
  ResetBlockContainer();
}

void HoldBlockNPC::ResetBlockList() {
  MainManager* mm = _singlePlayManager ? _singlePlayManager->MainManager() : nullptr;
  if (!mm) return;
  ClientManager* cm = mm->ClientManager();
  // Only the local hand is compared; the peeked shape stays in the catalogue.
  auto inHand = [&](int g) {
    if (cm)
      for (HoldBlock* h : cm->HoldBlockList())
        if (h && h->BlockGroupID() == g) return true;
    return false;
  };
  int g = mm->GetBlockGroupData();
  // The cap ends a search that cannot succeed: an empty catalogue peeks as 0, which matches a slot
  // still at its initial group 0.
  for (int skips = 0; inHand(g) && skips < kMaxSkips; ++skips) {
    mm->GetBlockData();
    g = mm->GetBlockGroupData();
  }
  _blockGroupID = g;
}

void HoldBlockNPC::ResetBlockContainer() {
  if (_sendBlockContainer.size() != static_cast<size_t>(Common::Const::NUM_HEIGHT)) {
    _sendBlockContainer = Common::MakeGrid(0);
    return;
  }
  for (auto& row : _sendBlockContainer) row.assign(static_cast<size_t>(Common::Const::NUM_WIDTH), 0);
}
