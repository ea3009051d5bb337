#include "net/NetworkManager.h"

#include <algorithm>

#include <fmt/format.h>

#include "main_screen/MainManager.h"
#include "main_screen/PopupView.h"
#include "main_screen/RematchOffer.h"
#include "match/ClientManager.h"
#include "net/MatchMakeUI.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"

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
  TakeRematchTicket();
  _errorFlg = false;
  _state = 0;
  _joinInFlight = false;
  _roomClosed = false;
  SetPasswordRoomBusy(false);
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

void NetworkManager::JoinSent() {
  _joinInFlight = true;
  _joinSentTime = app().clock().Time();
}

void NetworkManager::JoinAnswered() { _joinInFlight = false; }

bool NetworkManager::JoinOnItsWay() {
  if (!_joinInFlight) return false;
  if (app().clock().Time() - _joinSentTime < kJoinAnswerTime) return true;
  app().log().Warn(kTag, "a join has had no answer; taken as lost");
  _joinInFlight = false;
  return false;
}

void NetworkManager::JoinRandom() {
  JoinSent();
  app().rooms().JoinRandomRoom();
}

void NetworkManager::TakeRematchTicket() {
  std::string room;
  bool create = false;
  _rematchFlg = false;
  _rematchJoinOnly = false;
  if (!RematchTicket::Take(app(), room, create)) return;
  _rematchFlg = true;
  _rematchJoinOnly = !create;
  _roomPassword = room;
  app().log().Infof(kTag, "rematch: {} the agreed room", create ? "making" : "joining");
}

void NetworkManager::JoinPasswordRoom() {
  if (_rematchJoinOnly) {
    // The room's maker is its master, and the former guest moves first now.
    JoinSent();
    app().rooms().JoinRoom(_roomPassword);
    return;
  }
  lf::RoomOptions o;
  o.maxPlayers = kMaxPlayers;
  o.isVisible = false;
  o.isOpen = true;
  o.emptyRoomTtlMs = kEmptyRoomTtlMs;
  o.customProperties["password"] = _roomPassword;
  JoinSent();
  app().rooms().JoinOrCreateRoom(_roomPassword, o);
}

void NetworkManager::OnJoinedLobby() {
  lf::Log& log = app().log();
  log.Info(kTag, "ロビーに入りました。");
  lf::RoomService& rooms = app().rooms();
  if (_joinInFlight) {
    // The room check joined a listed room on its way out of its own: that answer decides.
    log.Info(kTag, "a join is already on its way; the lobby waits for its answer");
    return;
  }
  if (_roomPassword.empty()) {
    log.Info(kTag, "パスワードなしでルームを作成");
    if (!rooms.InRoom()) JoinRandom();
    return;
  }
  log.Info(kTag, "パスワードありでルームを作成");
  if (!rooms.InRoom()) JoinPasswordRoom();
}

bool NetworkManager::MatchmakingUnavailable(int code, const std::string& message) {
  if (code != lf::kMatchmakingUnavailable) return false;
  // Asking again would be refused the same way: the player is told, and starts over from the title.
  app().log().Warn(kTag, "matchmaking is unavailable: " + message);
  ShowNetworkError();
  return true;
}

void NetworkManager::OnJoinRandomFailed(int code, const std::string& message) {
  JoinAnswered();
  if (MatchmakingUnavailable(code, message)) return;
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
  JoinSent();
  app().rooms().JoinOrCreateRoom(name, o);
  app().log().Info(kTag, "ルームを作成しました:" + name);
}

void NetworkManager::OnCreateRoomFailed(int code, const std::string& message) {
  JoinAnswered();
  if (MatchmakingUnavailable(code, message)) return;
  if (code == 0 && message.empty()) {
    app().log().Info(kTag, "Creating the room failed: a room of that name may already exist; try another name.");
    return;
  }
  app().log().Info(kTag, "ルームの作成に失敗しました。");
  if (!_roomPassword.empty()) {
    // A random room would pair this player with a stranger: try the password room again later.
    app().log().Warnf(kTag, "the password room could not be created ({}: {}); trying again in {} s", code, message,
                      kPasswordRetryTime);
    SetPasswordRoomBusy(true);
    return;
  }
  // Refused by the server (a limit): asking again at once would only be refused
  // again, as fast as frames come, until the rate limit closes the connection.
  app().log().Infof(kTag, "the room was not created ({}: {}); trying again in {} s", code, message,
                    kPasswordRetryTime);
  _createRetryFlg = true;
  _createRetryTimer = 0.0f;
}

void NetworkManager::CreateRetry() {
  if (!_createRetryFlg) return;
  if (!_initFlg || _state != 0 || _errorFlg || !_roomPassword.empty()) {
    _createRetryFlg = false;
    return;
  }
  _createRetryTimer += app().clock().DeltaTime();
  if (_createRetryTimer < kPasswordRetryTime) return;
  _createRetryFlg = false;
  lf::RoomService& rooms = app().rooms();
  if (!rooms.IsConnected() || rooms.InRoom() || JoinOnItsWay()) return;
  CreateRoom();
}

void NetworkManager::OnJoinRoomFailed(lf::JoinFailure failure, const std::string& message) {
  JoinAnswered();
  if (failure == lf::JoinFailure::Unavailable && MatchmakingUnavailable(lf::kMatchmakingUnavailable, message)) return;
  lf::RoomService& rooms = app().rooms();
  if (_rematchFlg) {
    // Not made yet by the other copy, most often: ask again soon, with no busy text.
    _passwordRoomBusy = true;
    _passwordRetryTimer = kPasswordRetryTime - kRematchJoinRetryTime;
    return;
  }
  if (!_roomPassword.empty()) {
    // Most often the room of a match that has just ended with this password,
    // kept closed for its time to live: wait and try again, and say so.
    app().log().Infof(kTag, "the password room refused the join ({}); trying again in {} s", message,
                      kPasswordRetryTime);
    SetPasswordRoomBusy(true);
    return;
  }
  app().log().Infof(kTag, "joining the listed room failed ({}); searching at random", message);
  if (_state == 0 && rooms.IsConnected() && !rooms.InRoom()) JoinRandom();
}

void NetworkManager::SetPasswordRoomBusy(bool busy) {
  _passwordRoomBusy = busy;
  _passwordRetryTimer = 0.0f;
  MatchMakeUI* ui = _mainManager ? _mainManager->_matchMakeUI.get() : nullptr;
  if (ui) ui->SetStatus(busy ? kRoomBusyText : "");
}

void NetworkManager::OnJoinedRoom() {
  lf::Log& log = app().log();
  lf::RoomService& rooms = app().rooms();
  JoinAnswered();
  _roomClosed = false;
  _createRetryFlg = false;
  if (_passwordRoomBusy) SetPasswordRoomBusy(false);
  log.Info(kTag, "ルームへ入室しました。");
  if (lf::Node* n = app().FindNode("DebugConsoleText")) {
    // A password room is named by its password, which is not shown.
    if (auto* label = n->Get<lf::Text>(); label && _roomPassword.empty())
      if (auto room = rooms.CurrentRoom()) label->text = room->name;
  }
  log.Info(kTag, fmt::format("players in rooms: {}", rooms.CountOfPlayersInRooms()));
  if (rooms.PlayerList().size() == 2) {
    if (_state == 0) _state = 1;
    // The creator may hear of its own entry and of the joiner's in one frame.
    CloseRoomWhenFull();
  }
}

void NetworkManager::OnPlayerEntered(const lf::PlayerInfo& /*player*/) {
  lf::RoomService& rooms = app().rooms();
  const size_t players = rooms.PlayerList().size();
  app().log().Info(kTag, "プレイヤーが入室しました。");
  app().log().Info(kTag, fmt::format("players in the room: {}", players));
  if (players == 2) {
    if (_state == 0) _state = 1;
    CloseRoomWhenFull();
  }
}

void NetworkManager::CloseRoomWhenFull() {
  lf::RoomService& rooms = app().rooms();
  if (_roomClosed || !rooms.IsMasterClient()) return;
  _roomClosed = true;
  rooms.SetRoomOpen(false);
  rooms.SetRoomVisible(false);
}

bool NetworkManager::MatchEnded() const {
  const ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  return cm && cm->GameEndFlg();
}

bool NetworkManager::CardReceived() const {
  const ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  return cm && cm->EnemyCardFlg();
}

void NetworkManager::OnPlayerLeft(const lf::PlayerInfo& /*player*/) {
  lf::RoomService& rooms = app().rooms();
  if (!MatchEnded() && !CardReceived()) {
    // No card came: the two never met (a room check that left as this copy
    // landed, a copy that quit while joining). Nothing is won; search again.
    app().log().Info(kTag, "the other player left before the match began; searching again");
    SearchAgain();
    return;
  }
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

void NetworkManager::SearchAgain() {
  lf::RoomService& rooms = app().rooms();
  if (_state == 2 || (_mainManager && _mainManager->GameCreated())) {
    // The board is built already: a new Main screen searches with the same hand-over.
    // A password room is opened again first, so that it takes the two players again
    // instead of standing closed for its time to live.
    if (rooms.InRoom() && !_roomPassword.empty() && rooms.IsMasterClient()) rooms.SetRoomOpen(true);
    _leftOnPurpose = true;
    if (rooms.InRoom()) rooms.LeaveRoom();
    if (_mainManager) _mainManager->SearchAgain();
    return;
  }
  // Alone in the room again before any match: open it again and wait in it.
  _state = 0;
  _roomCheckTimer = 0.0f;
  if (rooms.InRoom() && rooms.IsMasterClient()) {
    _roomClosed = false;
    rooms.SetRoomOpen(true);
    rooms.SetRoomVisible(_roomPassword.empty());
  }
}

void NetworkManager::ShowNetworkError() {
  _errorFlg = true;
  if (PopupView* popup = _mainManager ? _mainManager->PopupView() : nullptr) {
    popup->SetNetworkErrorView();
    popup->Open();
  }
}

void NetworkManager::OnConnectFailed(const std::string& reason) {
  JoinAnswered();
  app().log().Warn(kTag, "connecting to the room service failed: " + reason);
  ShowNetworkError();
}

void NetworkManager::OnDisconnected(const std::string& reason) {
  JoinAnswered();
  // Our own leaving (opponent gone, end of match, the popup's Title button) is no failure.
  if (reason == lf::kDisconnectedByClient || _leftOnPurpose || MatchEnded()) return;
  // A connection lost before the end would leave the player waiting for ever:
  // say so, and stop the clock so that no turn runs on alone.
  app().log().Warn(kTag, "the connection to the room service was lost: " + reason);
  ShowNetworkError();
  if (ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr) cm->StopTimeLimitRoutine();
}

void NetworkManager::OnFrame() {
  RoomCheck();
  PasswordRetry();
  CreateRetry();
}

void NetworkManager::PasswordRetry() {
  if (!_initFlg || !_passwordRoomBusy || _state != 0 || _errorFlg || _roomPassword.empty()) return;
  _passwordRetryTimer += app().clock().DeltaTime();
  if (_passwordRetryTimer < kPasswordRetryTime) return;
  _passwordRetryTimer = 0.0f;
  lf::RoomService& rooms = app().rooms();
  if (!rooms.IsConnected() || rooms.InRoom() || JoinOnItsWay()) return;
  app().log().Info(kTag, "trying the password room again");
  JoinPasswordRoom();
}

void NetworkManager::RoomCheck() {
  if (!_initFlg || _state != 0 || !_roomPassword.empty() || _errorFlg) return;
  _roomCheckTimer += app().clock().DeltaTime();
  if (_roomCheckTimer < kRoomCheckTime) return;
  // Once per kRoomCheckTime (and a little), whatever it finds.
  _roomCheckTimer = -app().random().Range(0.0f, kRoomCheckJitter);
  lf::Log& log = app().log();
  lf::RoomService& rooms = app().rooms();
  if (!rooms.IsConnected()) return;
  if (JoinOnItsWay()) {
    log.Info(kTag, "room check: a join is on its way; nothing more is sent");
    return;
  }
  const bool wasInRoom = rooms.InRoom();
  if (wasInRoom) {
    // Somebody has just entered (the report may still be on its way to us): stay.
    if (rooms.PlayerList().size() > 1) return;
    // Waiting alone in our own room: close it, hide it and look elsewhere.
    if (auto room = rooms.CurrentRoom()) _leftRoomName = room->name;
    rooms.SetRoomOpen(false);
    rooms.SetRoomVisible(false);
    rooms.LeaveRoom();
  }
  const std::vector<lf::RoomInfo> list = rooms.RoomList();
  std::string names;
  for (const auto& r : list) names += (names.empty() ? "" : ", ") + r.name;
  log.Info(kTag, fmt::format("room list: [{}] ({} rooms)", names, list.size()));
  // A closed or full room would only refuse us, and the one just given up is empty.
  const auto it = std::find_if(list.begin(), list.end(), [&](const lf::RoomInfo& r) {
    return r.isOpen && (r.maxPlayers <= 0 || r.playerCount < r.maxPlayers) && r.name != _leftRoomName;
  });
  if (it == list.end()) {
    // Leaving brings the lobby's random search; a copy that was idle in the
    // lobby (its last join lost) starts one here.
    if (!wasInRoom) JoinRandom();
    return;
  }
  log.Info(kTag, fmt::format("first room: {} open: {}", it->name, it->isOpen));
  JoinSent();
  rooms.JoinRoom(it->name);
}
