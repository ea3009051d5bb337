#include "match/ClientManager.h"

void ClientManager::Init(MainManager*) {}
void ClientManager::GameStart() {}
void ClientManager::SetTutorial() {}
void ClientManager::OnRoomEvent(uint8_t, const lf::Value&, int) {}
void ClientManager::UpdatePlacementArea() {}
void ClientManager::UpdateBlockList(const BoardGrid&) {}
void ClientManager::UpdateBlock(const BoardGrid&, PLAYER_TYPE) {}
void ClientManager::SendBlockTap(int, int) {}
void ClientManager::PlayBlockTapSound(PLAYER_TYPE, int, int) {}
void ClientManager::AreaUpdateCheck() {}
int ClientManager::CheckLineDeleteNum(BoardGrid&) { return 0; }
void ClientManager::DeleteBlock(const BoardGrid&, const BoardGrid&, PLAYER_TYPE, int) {}
void ClientManager::ResetParticle() {}
void ClientManager::UpdateTerritory() {}
void ClientManager::TurnChange(PLAYER_TYPE) {}
void ClientManager::PassTurn() {}
void ClientManager::StopTimeLimitRoutine() {}
void ClientManager::GameEndTurnCheck() {}
void ClientManager::GameEnd(PLAYER_TYPE, bool) {}
void ClientManager::TestWin() {}
void ClientManager::OnCreated() {}
void ClientManager::OnFrame() {}
void ClientManager::OnDestroyed() {}
