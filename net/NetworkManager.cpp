#include "net/NetworkManager.h"

#include <fmt/format.h>

#include "main_screen/MainManager.h"
#include "main_screen/PopupView.h"
#include "match/ClientManager.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/net/NetRoomService.h"

namespace {
constexpr const char* kTag = "net";
}  // namespace

void NetworkManager::OnCreated() {
  app().rooms().AddListener(this);
  _listening = true;
}

void NetworkManager::OnDestroyed() {
  if (_listening && app().HasRoomService()) app().rooms().RemoveListener(this);
  _listening = false;
}

void NetworkManager::Init(const std::string& password) {
  _roomPassword = password;
  _errorFlg = false;
  _state = 0;
  lf::RoomService& rooms = app().rooms();
  if (!rooms.Connect(kGameVersion) && rooms.IsConnected()) {
    // Still connected from the last screen: start afresh, so that the lobby report comes.
    if (rooms.InRoom()) rooms.LeaveRoom();
    rooms.Disconnect();
    rooms.Connect(kGameVersion);
  }
  _roomCheckTimer = 0.0f;
  _initFlg = true;
}

void NetworkManager::OnJoinedLobby() {
  lf::Log& log = app().log();
  log.Info(kTag, "ロビーに入りました。");
  lf::RoomService& rooms = app().rooms();
  if (_roomPassword.empty()) {
    log.Info(kTag, "パスワードなしでルームを作成");
    if (!rooms.InRoom()) rooms.JoinRandomRoom();
    return;
  }
  log.Info(kTag, "パスワードありでルームを作成");
  lf::RoomOptions o;
  o.maxPlayers = kMaxPlayers;
  o.isVisible = false;
  o.isOpen = true;
  o.emptyRoomTtlMs = kEmptyRoomTtlMs;
  o.customProperties["password"] = _roomPassword;
  rooms.JoinOrCreateRoom(_roomPassword, o);
}

void NetworkManager::OnJoinRandomFailed(int /*code*/, const std::string& /*message*/) {
  app().log().Info(kTag, "ルームの入室に失敗しました。");
  CreateRoom();
}

void NetworkManager::CreateRoom() {
  lf::RoomOptions o;
  o.maxPlayers = kMaxPlayers;
  o.isVisible = true;
  o.isOpen = true;
  o.emptyRoomTtlMs = kEmptyRoomTtlMs;
  const std::string name = "random_room" + std::to_string(app().random().Range(0, kRandomRoomRange));
  app().rooms().JoinOrCreateRoom(name, o);
  app().log().Info(kTag, "ルームを作成しました:" + name);
}

void NetworkManager::OnCreateRoomFailed(int code, const std::string& message) {
  if (code == 0 && message.empty()) {
    app().log().Info(kTag, "Creating the room failed: a room of that name may already exist; try another name.");
    return;
  }
  app().log().Info(kTag, "ルームの作成に失敗しました。");
  CreateRoom();
}

void NetworkManager::OnJoinedRoom() {
  lf::Log& log = app().log();
  lf::RoomService& rooms = app().rooms();
  log.Info(kTag, "ルームへ入室しました。");
  if (lf::Node* n = app().FindNode("DebugConsoleText")) {
    // A password room is named by its password, which is not shown.
    if (auto* label = n->Get<lf::Text>(); label && _roomPassword.empty())
      if (auto room = rooms.CurrentRoom()) label->text = room->name;
  }
  log.Info(kTag, fmt::format("players in rooms: {}", rooms.CountOfPlayersInRooms()));
  if (_state == 0 && rooms.PlayerList().size() == 2) _state = 1;
}

void NetworkManager::OnPlayerEntered(const lf::PlayerInfo& /*player*/) {
  lf::RoomService& rooms = app().rooms();
  const size_t players = rooms.PlayerList().size();
  app().log().Info(kTag, "プレイヤーが入室しました。");
  app().log().Info(kTag, fmt::format("players in the room: {}", players));
  if (_state == 0 && players == 2) {
    _state = 1;
    rooms.SetRoomOpen(false);
    rooms.SetRoomVisible(false);
  }
}

bool NetworkManager::MatchEnded() const {
  const ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  return cm && cm->GameEndFlg();
}

void NetworkManager::OnPlayerLeft(const lf::PlayerInfo& /*player*/) {
  lf::RoomService& rooms = app().rooms();
  _leftOnPurpose = true;
  if (rooms.InRoom()) rooms.LeaveRoom();
  rooms.Disconnect();
  if (MatchEnded()) return;
  // Whether or not the intro has ended: an opponent who leaves gives this player the win.
  if (PopupView* popup = _mainManager ? _mainManager->PopupView() : nullptr) {
    popup->SetExitView();
    popup->Open();
  }
  if (ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr) cm->StopTimeLimitRoutine();
}

void NetworkManager::ShowNetworkError() {
  _errorFlg = true;
  if (PopupView* popup = _mainManager ? _mainManager->PopupView() : nullptr) {
    popup->SetNetworkErrorView();
    popup->Open();
  }
}

void NetworkManager::OnConnectFailed(const std::string& reason) {
  app().log().Warn(kTag, "connecting to the room service failed: " + reason);
  ShowNetworkError();
}

void NetworkManager::OnDisconnected(const std::string& reason) {
  // Our own leaving (opponent gone, end of match, the popup's Title button) is no failure.
  if (reason == lf::kDisconnectedByClient || _leftOnPurpose || MatchEnded()) return;
  // A connection lost before the end would leave the player waiting for ever:
  // say so, and stop the clock so that no turn runs on alone.
  app().log().Warn(kTag, "the connection to the room service was lost: " + reason);
  ShowNetworkError();
  if (ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr) cm->StopTimeLimitRoutine();
}

void NetworkManager::OnFrame() { RoomCheck(); }

void NetworkManager::RoomCheck() {
  if (!_initFlg || _state != 0 || !_roomPassword.empty() || _errorFlg) return;
  _roomCheckTimer += app().clock().DeltaTime();
  if (_roomCheckTimer < kRoomCheckTime) return;
  lf::RoomService& rooms = app().rooms();
  if (rooms.InRoom()) {
    // Waiting alone in our own room: close it, hide it and look elsewhere.
    rooms.SetRoomOpen(false);
    rooms.SetRoomVisible(false);
    rooms.LeaveRoom();
  }
  const std::vector<lf::RoomInfo> list = rooms.RoomList();
  std::string names;
  for (const auto& r : list) names += (names.empty() ? "" : ", ") + r.name;
  app().log().Info(kTag, fmt::format("room list: [{}] ({} rooms)", names, list.size()));
  if (list.empty()) {
    _roomCheckTimer = 0.0f;
    return;
  }
  app().log().Info(kTag, fmt::format("first room: {} open: {}", list.front().name, list.front().isOpen));
  rooms.JoinRoom(list.front().name);
}
