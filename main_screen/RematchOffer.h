// RematchOffer: the REMATCH button of the result view and the offer it sends.
// After an online match that reached a result, either player may offer to play
// the same opponent again. The other copy shows it with Accept and Decline; on
// Accept both load a new Main screen and meet in a fresh hidden room (its name
// 128 random bits as hex, carried by the offer) with the sides swapped (the
// former guest creates it and so moves first). Decline, the opponent leaving
// its result view, or kOfferTime seconds without an answer withdraw the offer,
// and the view says which. The offer touches no rating.
//
// The copies leave the match room and disconnect at the end as always (see
// ClientManager::OnRoomEvent); the offer goes through a lounge instead: a
// small hidden room on a second connection of this copy (RematchLounge), which
// both copies join while on the result view and leave with it. Its name is
// made of two secrets of 128 bits that the copies trade as a room event in the
// match room while both are there (kLoungeKey; copies without a lounge pass
// over an event code they do not know), so nobody outside the match can find
// it, and nothing public (the match room's name, the seed) gives it. A lounge
// is one join by name per copy and match, and is never asked for again.
//
// On unless the settings key kEnabledKey is 0 (absent means on); a copy
// played by a Bot rematches only where its profile holds 1.
//
//   offer->Init(mainManager);            // by VictoryView::Init
//   offer->Show();                       // when the result buttons appear
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/RoomService.h"

class MainManager;
class RematchLounge;
namespace lf {
class Button;
class FadeGroup;
class SettingsStore;
class Text;
}  // namespace lf

class RematchOffer : public lf::Component, public lf::RoomListener {
 public:
  // Room event codes, beside ClientManager::EEventType (1 ... 3). Content: the
  // rematch room's name (11 ... 14, in the lounge) or this copy's secret (15, in the match room).
  enum class EEventType : uint8_t { Offer = 11, Accept = 12, Decline = 13, Withdraw = 14, LoungeKey = 15 };
  enum class EState { Idle, Offered, Incoming, Accepted, Withdrawn };
  // Why an offer ended without a match; the view says it.
  enum class EEnd { None, Declined, TimedOut, OpponentLeft };

  static constexpr float kOfferTime = 30.0f;
  // The answering copy closes its Accept a little earlier, so that an accept
  // pressed at the last moment still reaches an offer that stands.
  static constexpr float kAnswerTime = kOfferTime - 1.0f;
  static constexpr const char* kEnabledKey = "RematchOffers";
  static constexpr size_t kNameLength = 32;  // 128 bits as lower-case hex
  // Lounges live under a game version of their own: out of the game's lobby,
  // its player counts and the referee's rooms.
  static constexpr const char* kLoungeVersion = "v1.0.0-lounge";
  // How long a lounge may take to hold both before a bot stops waiting for it.
  static constexpr float kLoungeWait = 5.0f;

  // --- bound by the layout ---
  lf::FadeGroup* _offerGroup = nullptr;   // the REMATCH button
  lf::Button* _offerButton = nullptr;
  lf::FadeGroup* _answerGroup = nullptr;  // Accept and Decline
  lf::Button* _acceptButton = nullptr;
  lf::Button* _declineButton = nullptr;
  lf::Text* _statusText = nullptr;

  // Whether this copy offers and takes rematches (kEnabledKey not 0; for a bot, 1).
  static bool Enabled(lf::App& app);
  // Whether the profile's settings hold kEnabledKey = 1, or the page's address
  // asked for it (the web copy's ?rematch, for its tests): a bot rematches only then.
  static bool ChosenOn(lf::App& app);
  static bool ValidName(const std::string& name);
  // 128 bits from the system's entropy as kNameLength hex digits (never the seeded game random).
  static std::string SecretName();
  // The lounge of two secrets: the same whichever copy holds which.
  static std::string LoungeName(const std::string& secretA, const std::string& secretB);

  void Init(MainManager* mainManager);
  // An online match reached a result here and the opponent is in the lounge.
  bool Offerable() const;
  // The lounge is asked for and may still bring the opponent (within kLoungeWait).
  bool LoungeForming() const;
  // Shows REMATCH when Offerable() and the result buttons are up.
  void Show();

  // What the buttons do (also for tests and keys).
  void Offer();
  void AcceptOffer();
  void DeclineOffer();

  EState State() const { return _state; }
  EEnd End() const { return _end; }
  const std::string& RoomName() const { return _roomName; }
  float OfferClock() const { return _offerClock; }
  // The lounge's connection while this view has one (tests).
  lf::RoomService* Lounge() const;
  const std::string& LoungeRoom() const { return _loungeName; }

  // Reports of the lounge's connection.
  void OnJoinedLobby() override;
  void OnJoinedRoom() override;
  void OnPlayerEntered(const lf::PlayerInfo& player) override;
  void OnPlayerLeft(const lf::PlayerInfo& player) override;
  void OnJoinRoomFailed(lf::JoinFailure why, const std::string& message) override;
  void OnCreateRoomFailed(int code, const std::string& message) override;
  void OnConnectFailed(const std::string& reason) override;
  void OnDisconnected(const std::string& reason) override;

 protected:
  void OnFrame() override;
  void OnDestroyed() override;

 private:
  void OnMatchEvent(uint8_t code, const lf::Value& content, int sender);
  void OnLoungeEvent(uint8_t code, const lf::Value& content, int sender);
  void SendSecret();
  void OpenLounge();
  void CloseLounge();
  bool ButtonsUp() const;
  void Raise(EEventType code);
  void Withdraw(EEnd why, bool tellOpponent);
  void StartRematch();
  void SetStatus(const std::string& english, const std::string& japanese);
  static void SetGroup(lf::FadeGroup* g, bool shown);

  MainManager* _mainManager = nullptr;
  EState _state = EState::Idle;
  EEnd _end = EEnd::None;
  std::string _roomName;
  float _offerClock = 0.0f;
  int _matchEventSub = 0;
  bool _listening = false;
  bool _enabledFlg = false;  // kEnabledKey as the screen started
  // The lounge: the two secrets, and the connection once it is asked for (once a match).
  std::string _ownSecret, _theirSecret, _loungeName;
  bool _secretSentFlg = false;
  bool _loungeAskedFlg = false;
  double _loungeAskedTime = 0.0;
  lf::Ref<RematchLounge> _lounge;
  int _loungeEventSub = 0;
};

// The lounge's own connection to the room service. It lives on a node kept
// across screens, so that leaving the result view can leave the lounge room
// and close the connection properly (the close handshake needs polls after
// the screen has gone) before the connection is let go.
class RematchLounge : public lf::Component {
 public:
  static constexpr float kCloseSeconds = 2.0f;  // polls given to a leave and close

  static RematchLounge* Open(lf::App& app, std::unique_ptr<lf::RoomService> rooms);
  lf::RoomService* Rooms() const { return _rooms.get(); }
  bool Closing() const { return _closingFlg; }
  // Leaves the room, closes the connection, and lets it go kCloseSeconds later.
  void Close();

 protected:
  void OnFrame() override;

 private:
  std::unique_ptr<lf::RoomService> _rooms;
  bool _closingFlg = false;
  float _closeClock = 0.0f;
};

// The hand-over of an accepted rematch to the next Main screen's matchmaking,
// kept across the change of screen and taken (and destroyed) by it.
class RematchTicket : public lf::Component {
 public:
  std::string _roomName;
  bool _createFlg = false;  // this copy makes the room (it was the guest)

  // Takes the newest ticket: false when there is none.
  static bool Take(lf::App& app, std::string& roomName, bool& create);
};
