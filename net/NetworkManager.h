// NetworkManager: matchmaking. Brings two copies into one room of the room
// service, by random room or by room password, and exposes one state that
// MainManager polls: 0 searching, 1 the room holds two players, 2 the match
// has been created (set by MainManager).
//
//   _network_mgr->SetMainManager(this);   // at creation
//   _network_mgr->Init(password);         // at start; "" is random matchmaking
//   if (_network_mgr->State() == 1) { CreateGame(); _network_mgr->SetState(2); }
//
// It reacts to the service's reports on the frame loop. A copy waiting alone
// in a random room gives it up after kRoomCheckTime seconds and tries the
// first room the lobby lists. A lost opponent opens the popup's exit view (the
// staying player wins); a failed connection, or a connection lost before the
// match has ended, opens the network error view.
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

  // --- reports of the room service ---
  void OnConnectFailed(const std::string& reason) override;
  void OnJoinedLobby() override;
  void OnJoinedRoom() override;
  void OnPlayerEntered(const lf::PlayerInfo& player) override;
  void OnPlayerLeft(const lf::PlayerInfo& player) override;
  void OnJoinRandomFailed(int code, const std::string& message) override;
  void OnCreateRoomFailed(int code, const std::string& message) override;
  void OnDisconnected(const std::string& reason) override;

 protected:
  void OnCreated() override;
  void OnFrame() override;
  void OnDestroyed() override;

 private:
  void RoomCheck();
  void ShowNetworkError();
  bool MatchEnded() const;

  int _state = 0;
  MainManager* _mainManager = nullptr;
  std::string _roomPassword;
  float _roomCheckTimer = 0.0f;
  bool _errorFlg = false;

  bool _initFlg = false;        // Init has run: the room check may act
  bool _leftOnPurpose = false;  // this copy left and disconnected itself (opponent gone)
  bool _listening = false;
};
