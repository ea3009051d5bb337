#include "main_screen/RematchOffer.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/Hex.h"
#include "common/Const.h"
#include "main_screen/FadeManager.h"
#include "main_screen/LocalText.h"
#include "main_screen/MainManager.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Random.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"

namespace {
constexpr const char* kTag = "rematch";
}  // namespace

bool RematchOffer::Enabled(lf::App& app) { return app.store().GetInt(kEnabledKey, 0) == 1; }

bool RematchOffer::ValidName(const std::string& name) {
  return name.size() == kNameLength && lf::IsHex(name);
}

void RematchOffer::Init(MainManager* mainManager) {
  _mainManager = mainManager;
  _enabledFlg = Enabled(app());
  SetGroup(_offerGroup, false);
  SetGroup(_answerGroup, false);
  if (_offerButton) _offerButton->AddListener([this] { Offer(); });
  if (_acceptButton) _acceptButton->AddListener([this] { AcceptOffer(); });
  if (_declineButton) _declineButton->AddListener([this] { DeclineOffer(); });
  if (!app().HasRoomService() || _listening) return;
  app().rooms().AddListener(this);
  _listening = true;
  auto self = Self<RematchOffer>();
  _eventSub = app().rooms().AddEventHandler([self](uint8_t code, const lf::Value& content, int sender) {
    if (RematchOffer* r = self.get()) r->OnRoomEvent(code, content, sender);
  });
}

void RematchOffer::OnDestroyed() {
  if (_listening && app().HasRoomService()) {
    lf::RoomService& rooms = app().rooms();
    rooms.RemoveListener(this);
    rooms.RemoveEventHandler(_eventSub);
    // Kept for an offer after the end: leaving the result view leaves the room too.
    if (_keptRoomFlg && rooms.InRoom()) {
      rooms.LeaveRoom();
      rooms.Disconnect();
    }
  }
  _listening = false;
}

bool RematchOffer::Offerable() const {
  if (!_mainManager || _mainManager->ComputerMatch() || !_enabledFlg) return false;
  const ClientManager* cm = _mainManager->ClientManager();
  const ::VictoryView* vv = _mainManager->VictoryView();
  if (!cm || !cm->GameEndFlg() || !vv || !vv->ResultShown()) return false;
  lf::App& a = app();
  return a.HasRoomService() && a.rooms().InRoom() && a.rooms().PlayerList().size() == 2;
}

void RematchOffer::Show() { SetGroup(_offerGroup, _state == EState::Idle && Offerable()); }

void RematchOffer::Offer() {
  if (_state != EState::Idle || !Offerable()) {
    app().log().Info(kTag, "no rematch to offer here");
    return;
  }
  const auto id = app().random().Id128();
  _roomName = fmt::format("{:016x}{:016x}", id[0], id[1]);
  _state = EState::Offered;
  _offerClock = 0.0f;
  SetGroup(_offerGroup, false);
  SetStatus("Rematch offered…", "再戦を申し込みました…");
  Raise(EEventType::Offer);
}

void RematchOffer::AcceptOffer() {
  if (_state != EState::Incoming) return;
  Raise(EEventType::Accept);
  StartRematch();
}

void RematchOffer::DeclineOffer() {
  if (_state != EState::Incoming) return;
  Raise(EEventType::Decline);
  Withdraw(EEnd::Declined, false);
}

void RematchOffer::OnRoomEvent(uint8_t code, const lf::Value& content, int sender) {
  const auto type = static_cast<EEventType>(code);
  if (type != EEventType::Offer && type != EEventType::Accept && type != EEventType::Decline &&
      type != EEventType::Withdraw)
    return;  // the match's own events
  const auto* name = std::get_if<std::string>(&content);
  if (!name || !ValidName(*name)) {
    app().log().Warnf(kTag, "rematch event {} from actor {} without a room name; ignored", code, sender);
    return;
  }
  switch (type) {
    case EEventType::Offer:
      if (_state == EState::Offered) {
        // Both offered at once: both copies take the smaller name, so they meet in one room.
        _roomName = std::min(_roomName, *name);
        StartRematch();
        return;
      }
      if (_state != EState::Idle || !Offerable()) {
        app().log().Infof(kTag, "rematch offer from actor {} cannot be taken here; ignored", sender);
        return;
      }
      _roomName = *name;
      _state = EState::Incoming;
      _offerClock = 0.0f;
      SetGroup(_offerGroup, false);
      SetGroup(_answerGroup, true);
      SetStatus("The opponent offers a rematch", "相手から再戦の申し込みです");
      return;
    case EEventType::Accept:
      if (_state == EState::Offered && *name == _roomName) StartRematch();
      return;
    case EEventType::Decline:
      if (_state == EState::Offered && *name == _roomName) Withdraw(EEnd::Declined, false);
      return;
    case EEventType::Withdraw:
      if (_state == EState::Incoming && *name == _roomName) Withdraw(EEnd::TimedOut, false);
      return;
  }
}

void RematchOffer::OnPlayerLeft(const lf::PlayerInfo& /*player*/) {
  if (_state == EState::Offered || _state == EState::Incoming) {
    Withdraw(EEnd::OpponentLeft, false);
    return;
  }
  SetGroup(_offerGroup, false);  // nobody to offer to any more
}

void RematchOffer::OnFrame() {
  if (_enabledFlg && !_keptRoomFlg && _mainManager && !_mainManager->ComputerMatch()) {
    // Noted while the match controller is alive: the screen's teardown may destroy it first.
    const ClientManager* cm = _mainManager->ClientManager();
    _keptRoomFlg = cm && cm->GameEndFlg();
  }
  if (_state != EState::Offered && _state != EState::Incoming) return;
  _offerClock += app().clock().DeltaTime();
  if (_offerClock >= (_state == EState::Offered ? kOfferTime : kAnswerTime))
    Withdraw(EEnd::TimedOut, _state == EState::Offered);
}

void RematchOffer::Raise(EEventType code) {
  if (!app().HasRoomService() || !app().rooms().InRoom()) return;
  app().rooms().RaiseEvent(static_cast<uint8_t>(code), _roomName);
}

void RematchOffer::Withdraw(EEnd why, bool tellOpponent) {
  if (tellOpponent) Raise(EEventType::Withdraw);
  _state = EState::Withdrawn;
  _end = why;
  SetGroup(_offerGroup, false);
  SetGroup(_answerGroup, false);
  switch (why) {
    case EEnd::Declined: SetStatus("Rematch declined", "再戦は断られました"); break;
    case EEnd::TimedOut:
      SetStatus("No answer: rematch offer withdrawn", "返事がないため、再戦の申し込みは取り消されました");
      break;
    case EEnd::OpponentLeft:
      SetStatus("The opponent left: rematch offer withdrawn", "相手が退出したため、再戦の申し込みは取り消されました");
      break;
    case EEnd::None: break;
  }
}

void RematchOffer::StartRematch() {
  const ClientManager* cm = _mainManager ? _mainManager->ClientManager() : nullptr;
  if (!cm) return;
  _state = EState::Accepted;
  SetGroup(_offerGroup, false);
  SetGroup(_answerGroup, false);
  SetStatus("Rematch!", "再戦！");
  lf::App* a = &app();
  // The master moved first; now the former guest makes the room, so it is the master.
  const bool create = cm->PlayerType() == Common::Const::GUEST;
  app().log().Infof(kTag, "rematch agreed; this copy {} the new room", create ? "makes" : "joins");
  lf::Node* n = a->NewNode("RematchTicket");
  auto* ticket = n->Add<RematchTicket>();
  ticket->_roomName = _roomName;
  ticket->_createFlg = create;
  a->KeepAcrossScreens(n);
  MainManager* mm = _mainManager;
  auto go = [a, mm] {
    if (mm) mm->CreateContainer();
    a->LoadScreen("Main");
  };
  ::FadeManager* fade = mm->FadeManager();
  if (!fade) {
    go();
    return;
  }
  fade->SetCallBack(go);
  Run(fade->FadeOut());
}

void RematchOffer::SetStatus(const std::string& english, const std::string& japanese) {
  if (!_statusText) return;
  // Empty until the first message; then it follows the language like every caption.
  LocalText* local = _statusText->node().Get<LocalText>();
  if (!local) local = LocalText::Attach(_statusText, english, japanese);
  local->_english = english;
  local->_japanese = japanese;
  local->Apply();
}

void RematchOffer::SetGroup(lf::FadeGroup* g, bool shown) {
  if (!g) return;
  g->alpha = shown ? 1.0f : 0.0f;
  g->interactable = shown;
  g->blocksRaycasts = shown;
}

bool RematchTicket::Take(lf::App& app, std::string& roomName, bool& create) {
  auto all = app.FindAllOfType<RematchTicket>();
  if (all.empty()) return false;
  RematchTicket* newest = all.back();
  roomName = newest->_roomName;
  create = newest->_createFlg;
  // Every ticket is used up by this screen's matchmaking.
  for (RematchTicket* t : all) app.Destroy(&t->node());
  return RematchOffer::ValidName(roomName);
}
