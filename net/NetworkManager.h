// NetworkManager: matchmaking. Brings two copies into one room of the room
// service, by random room or by room password, and exposes one state that
// MainManager polls: 0 searching, 1 the room holds two players, 2 the match
// has been created (set by MainManager).
//
//   _network_mgr->SetMainManager(this);   // at creation
//   _network_mgr->Init(password);         // at start; "" is random matchmaking
//   if (_network_mgr->State() == 1) { CreateGame(); _network_mgr->SetState(2); }
//
// It reacts to the service's reports on the frame loop. The creator closes and
// hides its room as soon as it sees the second player, whichever report shows
// it first. A copy waiting alone in a random room gives it up once every
// kRoomCheckTime seconds and tries the first open room the lobby lists; it
// never leaves a room someone has just entered and never sends a join while
// another is on its way. A password room that refuses the join (still held by
// a finished match) is tried again every kPasswordRetryTime seconds, and the
// waiting text says the room is busy.
//
// An opponent who leaves before this copy has received the player card never
// played: that is matchmaking, and the copy searches again (no popup, nothing
// credited). One who leaves later opens the popup's exit view (the staying
// player wins). A failed connection, or a connection lost before the match has
// ended, opens the network error view.
#pragma once

#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/RoomService.h"

class MainManager;

class NetworkManager : public lf::Component, public lf::RoomListener {
 public:
  static constexpr float kRoomCheckTime = 20.0f;
  static constexpr const char* kGameVersion = "v1.0.0";
  static constexpr int kMaxPlayers = 2;
  static constexpr int kEmptyRoomTtlMs = 100000;
  static constexpr int kRandomRoomRange = 100000000;  // the number after "random_room" is drawn in [0, this)
  // Each check after the first comes up to this much later, drawn at random, so
  // that two copies whose checks fell on one frame do not stay in step for ever
  // (both leave, both find no room, both make one again).
  static constexpr float kRoomCheckJitter = 3.0f;
  static constexpr float kPasswordRetryTime = 3.0f;   // seconds between tries of a busy password room
  // A join unanswered for this long is taken as lost, so the search goes on.
  static constexpr float kJoinAnswerTime = 20.0f;
  // An accepted rematch: the joining copy asks for the new room this often until its maker has it.
  static constexpr float kRematchJoinRetryTime = 1.0f;
  static constexpr const char* kRoomBusyText = "このパスワードのルームは使用中です。\n数秒ごとに入室を再試行しています…";

  // --- properties ---
  int State() const { return _state; }
  void SetState(int state) { _state = state; }
  void SetMainManager(MainManager* mainManager) { _mainManager = mainManager; }
  void SetRoomPassword(const std::string& password) { _roomPassword = password; }

  void Init(const std::string& password);
  void CreateRoom();

  // State that tests and the bot read.
  float RoomCheckTimer() const { return _roomCheckTimer; }
  bool ErrorFlg() const { return _errorFlg; }
  const std::string& RoomPassword() const { return _roomPassword; }
  bool JoinInFlight() const { return _joinInFlight; }
  bool PasswordRoomBusy() const { return _passwordRoomBusy; }
  bool RematchFlg() const { return _rematchFlg; }

  // --- reports of the room service ---
  void OnConnectFailed(const std::string& reason) override;
  void OnJoinedLobby() override;
  void OnJoinedRoom() override;
  void OnPlayerEntered(const lf::PlayerInfo& player) override;
  void OnPlayerLeft(const lf::PlayerInfo& player) override;
  void OnJoinRandomFailed(int code, const std::string& message) override;
  void OnCreateRoomFailed(int code, const std::string& message) override;
  void OnJoinRoomFailed(lf::JoinFailure failure, const std::string& message) override;
  void OnDisconnected(const std::string& reason) override;

 protected:
  void OnCreated() override;
  void OnFrame() override;
  void OnDestroyed() override;

 private:
  void RoomCheck();
  void PasswordRetry();
  void CreateRetry();
  void JoinPasswordRoom();
  // An accepted rematch's hand-over: the hidden room becomes this screen's room password.
  void TakeRematchTicket();
  void JoinRandom();
  void JoinSent();
  void JoinAnswered();
  bool JoinOnItsWay();  // false, too, once a join has gone unanswered for kJoinAnswerTime
  void CloseRoomWhenFull();
  void SetPasswordRoomBusy(bool busy);
  void SearchAgain();
  void ShowNetworkError();
  // A join refused because matchmaking cannot be done for now: the network error view.
  bool MatchmakingUnavailable(int code, const std::string& message);
  bool MatchEnded() const;
  bool CardReceived() const;

  int _state = 0;
  MainManager* _mainManager = nullptr;
  std::string _roomPassword;
  float _roomCheckTimer = 0.0f;
  bool _errorFlg = false;

  bool _initFlg = false;        // Init has run: the room check may act
  bool _leftOnPurpose = false;  // this copy left and disconnected itself (opponent gone)
  bool _listening = false;
  bool _roomClosed = false;         // this copy, as creator, has closed and hidden its full room
  bool _joinInFlight = false;       // a join or create this copy sent is unanswered
  float _joinSentTime = 0.0f;       // game time it was sent
  bool _passwordRoomBusy = false;   // the password room refused us; retried on a timer
  float _passwordRetryTimer = 0.0f;
  bool _createRetryFlg = false;     // the server refused to make our random room; tried again on a timer
  float _createRetryTimer = 0.0f;
  bool _rematchFlg = false;         // the room password is an accepted rematch's room
  bool _rematchJoinOnly = false;    // ... which the other copy makes: join it, never create it
  std::string _leftRoomName;        // the room the room check gave up, never joined again at once
};
