// RematchOffer: the REMATCH button of the result view and the offer it sends.
// After an online match that reached a result, either player may offer to play
// the same opponent again. The offer is a room event of the room the two are
// still in, carrying the name of a fresh hidden room (128 random bits as hex).
// The other copy shows it with Accept and Decline; on Accept both load a new
// Main screen and meet in that room with the sides swapped (the former guest
// creates it and so moves first). Decline, the opponent leaving the room or
// its result view, or kOfferTime seconds without an answer withdraw the offer,
// and the view says which. The offer touches no rating.
//
// Off unless the settings key kEnabledKey is 1: the two copies must stay in the
// room after the end for an offer to reach anyone, and by default they leave
// it and disconnect as soon as both have ended (see ClientManager::OnRoomEvent).
//
//   offer->Init(mainManager);            // by VictoryView::Init
//   if (offer->Offerable()) offer->Show();   // when the result buttons appear
#pragma once

#include <cstdint>
#include <string>

#include "platform/Component.h"
#include "platform/RoomService.h"

class MainManager;
namespace lf {
class Button;
class FadeGroup;
class Text;
}  // namespace lf

class RematchOffer : public lf::Component, public lf::RoomListener {
 public:
  // Room event codes, beside ClientManager::EEventType (1 ... 3). Content: the room name.
  enum class EEventType : uint8_t { Offer = 11, Accept = 12, Decline = 13, Withdraw = 14 };
  enum class EState { Idle, Offered, Incoming, Accepted, Withdrawn };
  // Why an offer ended without a match; the view says it.
  enum class EEnd { None, Declined, TimedOut, OpponentLeft };

  static constexpr float kOfferTime = 30.0f;
  // The answering copy closes its Accept a little earlier, so that an accept
  // pressed at the last moment still reaches an offer that stands.
  static constexpr float kAnswerTime = kOfferTime - 1.0f;
  static constexpr const char* kEnabledKey = "RematchOffers";
  static constexpr size_t kNameLength = 32;  // 128 bits as lower-case hex

  // --- bound by the layout ---
  lf::FadeGroup* _offerGroup = nullptr;   // the REMATCH button
  lf::Button* _offerButton = nullptr;
  lf::FadeGroup* _answerGroup = nullptr;  // Accept and Decline
  lf::Button* _acceptButton = nullptr;
  lf::Button* _declineButton = nullptr;
  lf::Text* _statusText = nullptr;

  // Whether this copy keeps the room after an online match's end.
  static bool Enabled(lf::App& app);
  static bool ValidName(const std::string& name);

  void Init(MainManager* mainManager);
  // An online match reached a result here and the opponent is still in the room.
  bool Offerable() const;
  // Called when the result buttons appear: shows REMATCH when Offerable().
  void Show();

  // What the buttons do (also for tests and keys).
  void Offer();
  void AcceptOffer();
  void DeclineOffer();

  EState State() const { return _state; }
  EEnd End() const { return _end; }
  const std::string& RoomName() const { return _roomName; }
  float OfferClock() const { return _offerClock; }

  void OnPlayerLeft(const lf::PlayerInfo& player) override;

 protected:
  void OnFrame() override;
  void OnDestroyed() override;

 private:
  void OnRoomEvent(uint8_t code, const lf::Value& content, int sender);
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
  int _eventSub = 0;
  bool _listening = false;
  bool _enabledFlg = false;   // kEnabledKey as the screen started
  bool _keptRoomFlg = false;  // the match has ended here and the room was kept for an offer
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
