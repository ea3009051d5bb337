/*
 * Lets both players of a finished online match agree on another one and hands the agreed room to
 * the next screen. Init comes first: it makes this copy's secret and subscribes to the match room.
 * From then on OnFrame sends the secret, opens the lounge connection once the other secret and the
 * result are there, and times out a standing offer. Buttons and lounge events move _state from
 * Idle to Offered or Incoming, then to Accepted or Withdrawn, with no way back to Idle.
 */
#include "main_screen/RematchOffer.h"

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "base/Hex.h"
#include "common/Const.h"
#include "main_screen/FadeManager.h"
#include "common/LocalText.h"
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

bool RematchOffer::Enabled(lf::App& app) {
  // A bot (--bot, the load bench's) opens no lounge unless its profile chose rematches: it
  // retries at once anyway, and a lounge would cost its address a connection and a guess a match.
  // Every bot plays from a node named "Bot" kept across screens (app/Bot.h).
  if (app.FindNode("Bot") && !ChosenOn(app)) return false;
  // The stored key has the last word: a bot let through by the "rematch" argument still gets false
  // here when the key holds 0.
  return app.store().GetInt(kEnabledKey, 1) != 0;
}

bool RematchOffer::ChosenOn(lf::App& app) {
  // An absent key counts as 0 here but as 1 in Enabled, so by default a player has rematches and a
  // bot does not.
  return app.store().GetInt(kEnabledKey, 0) == 1 || app.args.count("rematch") > 0;
}

bool RematchOffer::ValidName(const std::string& name) {
  // A lounge name fails this test: it is two secrets long, 64 characters instead of 32.
  return name.size() == kNameLength && lf::IsHex(name);
}

std::string RematchOffer::SecretName() {
  std::random_device rd;
  std::string out;
  // Four draws of 32 bits at eight digits each make 32 characters. Without the zero padding a
  // small draw such as 0x2f would give a shorter name, which ValidName refuses.
  for (int i = 0; i < 4; ++i) out += fmt::format("{:08x}", static_cast<uint32_t>(rd()));
  return out;
}

std::string RematchOffer::LoungeName(const std::string& secretA, const std::string& secretB) {
  // Sorting makes the order of the arguments irrelevant: secrets "b…" and "a…" give "a…b…" on both
  // copies, so both ask for the same room.
  return std::min(secretA, secretB) + std::max(secretA, secretB);
}

void RematchOffer::Init(MainManager* mainManager) {
  _mainManager = mainManager;
  _enabledFlg = Enabled(app());
  SetGroup(_offerGroup, false);
  SetGroup(_answerGroup, false);
  if (_offerButton) _offerButton->AddListener([this] { Offer(); });
  if (_acceptButton) _acceptButton->AddListener([this] { AcceptOffer(); });
  if (_declineButton) _declineButton->AddListener([this] { DeclineOffer(); });
  // Returning here leaves _listening false, which makes OnFrame do nothing: no secret is sent and
  // no lounge opens.
  if (!app().HasRoomService() || _listening || !_enabledFlg || (_mainManager && _mainManager->ComputerMatch())) return;
  _ownSecret = SecretName();
  _listening = true;
  auto self = Self<RematchOffer>();
  _matchEventSub = app().rooms().AddEventHandler([self](uint8_t code, const lf::Value& content, int sender) {
    if (RematchOffer* r = self.get()) r->OnMatchEvent(code, content, sender);
  });
}

void RematchOffer::OnDestroyed() {
  if (_listening && app().HasRoomService()) app().rooms().RemoveEventHandler(_matchEventSub);
  _listening = false;
  CloseLounge();
}

lf::RoomService* RematchOffer::Lounge() const {
  const RematchLounge* l = _lounge.get();
  // A closing lounge counts as none, although its object lives on for a while, so nothing more is
  // raised or joined on it.
  return l && !l->Closing() ? l->Rooms() : nullptr;
}

bool RematchOffer::Offerable() const {
  if (!_mainManager || _mainManager->ComputerMatch() || !_enabledFlg) return false;
  const ClientManager* cm = _mainManager->ClientManager();
  const ::VictoryView* vv = _mainManager->VictoryView();
  if (!cm || !cm->GameEndFlg() || !vv || !vv->ResultShown()) return false;
  const lf::RoomService* lounge = Lounge();
  return lounge && lounge->InRoom() && lounge->PlayerList().size() == 2;
}

// True only between asking for the lounge and having two players in it. Asked at 100.0 with
// kLoungeWait at 5, it holds at 104.9 and ends at 105.0; a closed lounge ends it at once.
bool RematchOffer::LoungeForming() const {
  const lf::RoomService* lounge = Lounge();
  if (!lounge || (lounge->InRoom() && lounge->PlayerList().size() == 2)) return false;
  return app().clock().TimeD() - _loungeAskedTime < kLoungeWait;
}

bool RematchOffer::ButtonsUp() const {
  const ::VictoryView* vv = _mainManager ? _mainManager->VictoryView() : nullptr;
  return vv && vv->_buttonCanvasGroup && vv->_buttonCanvasGroup->alpha >= 1.0f && vv->_buttonCanvasGroup->interactable;
}

// This hides as well as shows: if a condition fails, the button is turned off.
void RematchOffer::Show() { SetGroup(_offerGroup, _state == EState::Idle && ButtonsUp() && Offerable()); }

void RematchOffer::Offer() {
  if (_state != EState::Idle || !Offerable()) {
    app().log().Info(kTag, "no rematch to offer here");
    return;
  }
  // A fresh name identifies this offer, because the answers carry it back. It must be set before
  // Raise, which sends _roomName.
  _roomName = SecretName();
  _state = EState::Offered;
  _offerClock = 0.0f;
  SetGroup(_offerGroup, false);
  SetStatus("Rematch offered…", "再戦を申し込みました…");
  Raise(EEventType::Offer);
}

void RematchOffer::AcceptOffer() {
  if (_state != EState::Incoming) return;
  // Accept goes out before StartRematch, which may load the next screen at once and so end this
  // view's lounge. It carries the offerer's room name, stored when the offer came in.
  Raise(EEventType::Accept);
  StartRematch();
}

void RematchOffer::DeclineOffer() {
  if (_state != EState::Incoming) return;
  Raise(EEventType::Decline);
  Withdraw(EEnd::Declined, false);
}

// --- the secret, in the match room ---------------------------------------------------

void RematchOffer::SendSecret() {
  lf::RoomService& rooms = app().rooms();
  rooms.RaiseEvent(static_cast<uint8_t>(EEventType::LoungeKey), _ownSecret);
  _secretSentFlg = true;
}

void RematchOffer::OnMatchEvent(uint8_t code, const lf::Value& content, int sender) {
  if (code != static_cast<uint8_t>(EEventType::LoungeKey)) return;  // the match's own events
  const auto* secret = std::get_if<std::string>(&content);
  // This copy's own secret is refused too, since the lounge name needs one from each side.
  if (!secret || !ValidName(*secret) || *secret == _ownSecret) {
    app().log().Warnf(kTag, "lounge key from actor {} is not 32 lower-case hex digits of its own; ignored", sender);
    return;
  }
  if (!_theirSecret.empty() || _loungeAskedFlg) return;  // one key a match: the first stands
  _theirSecret = *secret;
}

// --- the lounge -------------------------------------------------------------------------

void RematchOffer::OpenLounge() {
  // Set before anything can fail, so that OnFrame does not try again on the next frame.
  _loungeAskedFlg = true;
  _loungeAskedTime = app().clock().TimeD();
  _loungeName = LoungeName(_ownSecret, _theirSecret);
  std::unique_ptr<lf::RoomService> rooms = app().rooms().Another(app().log());
  if (!rooms) {
    app().log().Info(kTag, "this room service has no second connection; no rematch lounge");
    return;
  }
  RematchLounge* lounge = RematchLounge::Open(app(), std::move(rooms));
  _lounge = lounge->Self<RematchLounge>();
  lf::RoomService& lr = *lounge->Rooms();
  // The listener and the handler are attached before Connect, so that no early report is missed.
  lr.AddListener(this);
  auto self = Self<RematchOffer>();
  _loungeEventSub = lr.AddEventHandler([self](uint8_t code, const lf::Value& content, int sender) {
    if (RematchOffer* r = self.get()) r->OnLoungeEvent(code, content, sender);
  });
  lr.Connect(kLoungeVersion);
  app().log().Info(kTag, "joining the rematch lounge");
}

void RematchOffer::CloseLounge() {
  RematchLounge* lounge = _lounge.get();
  // Cleared first, so that Lounge() already gives null during the rest and a repeated call returns
  // early. Unhooking before Close keeps the disconnect asked for here from arriving in
  // OnDisconnected as a loss.
  _lounge = {};
  if (!lounge) return;
  if (lf::RoomService* lr = lounge->Rooms()) {
    lr->RemoveListener(this);
    lr->RemoveEventHandler(_loungeEventSub);
  }
  lounge->Close();
}

void RematchOffer::OnJoinedLobby() {
  lf::RoomService* lr = Lounge();
  if (!lr || lr->InRoom()) return;
  lf::RoomOptions o;
  o.maxPlayers = 2;
  o.isVisible = false;
  o.isOpen = true;
  o.emptyRoomTtlMs = 0;  // gone with the last of the two
  // Both copies make this same call: whichever comes first creates the room and the other joins
  // it, so they need not agree on an order.
  lr->JoinOrCreateRoom(_loungeName, o);
}

void RematchOffer::OnJoinedRoom() { Show(); }

void RematchOffer::OnPlayerEntered(const lf::PlayerInfo& /*player*/) { Show(); }

// A failed lounge is final for this match, because _loungeAskedFlg stays set.
void RematchOffer::OnJoinRoomFailed(lf::JoinFailure /*why*/, const std::string& message) {
  app().log().Infof(kTag, "rematch lounge not joined: {}", message);
  CloseLounge();
}

void RematchOffer::OnCreateRoomFailed(int code, const std::string& message) {
  app().log().Infof(kTag, "rematch lounge not made ({}): {}", code, message);
  CloseLounge();
}

void RematchOffer::OnConnectFailed(const std::string& reason) {
  app().log().Infof(kTag, "rematch lounge not reached: {}", reason);
  CloseLounge();
}

void RematchOffer::OnDisconnected(const std::string& reason) {
  // Without the lounge no answer can arrive, so a standing offer ends here. An accepted one is
  // left alone, since the ticket already carries it.
  if (_state == EState::Offered || _state == EState::Incoming) Withdraw(EEnd::OpponentLeft, false);
  app().log().Infof(kTag, "rematch lounge lost: {}", reason);
  SetGroup(_offerGroup, false);
  CloseLounge();
}

void RematchOffer::OnLoungeEvent(uint8_t code, const lf::Value& content, int sender) {
  const auto type = static_cast<EEventType>(code);
  if (type != EEventType::Offer && type != EEventType::Accept && type != EEventType::Decline &&
      type != EEventType::Withdraw) {
    app().log().Warnf(kTag, "event {} from actor {} in the rematch lounge; ignored", code, sender);
    return;
  }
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
        // No Accept is sent for crossed offers: the opponent is in Offered as well when this
        // copy's offer arrives and takes the same path.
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
      // The state and the name must both match, so an Accept that arrives after the offer timed
      // out changes nothing.
      if (_state == EState::Offered && *name == _roomName) StartRematch();
      return;
    case EEventType::Decline:
      if (_state == EState::Offered && *name == _roomName) Withdraw(EEnd::Declined, false);
      return;
    case EEventType::Withdraw:
      // The opponent sends Withdraw only when its own offer has timed out, hence the reason given
      // here.
      if (_state == EState::Incoming && *name == _roomName) Withdraw(EEnd::TimedOut, false);
      return;
    case EEventType::LoungeKey: return;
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
  if (!_listening || !_mainManager) return;
  const ClientManager* cm = _mainManager->ClientManager();
  const ::VictoryView* vv = _mainManager->VictoryView();
  lf::RoomService& rooms = app().rooms();
  // The secret goes while both are in the match room, before its end.
  if (!_secretSentFlg && cm && !cm->GameEndFlg() && rooms.InRoom() && rooms.PlayerList().size() == 2) SendSecret();
  if (!_loungeAskedFlg && !_theirSecret.empty() && cm && cm->GameEndFlg() && vv && vv->ResultShown()) OpenLounge();
  if (_state != EState::Offered && _state != EState::Incoming) return;
  _offerClock += app().clock().DeltaTime();
  // The offering copy gives up after 30 seconds and the answering copy after 29, each adding up
  // its own frame times. Only the offering copy tells the other.
  if (_offerClock >= (_state == EState::Offered ? kOfferTime : kAnswerTime))
    Withdraw(EEnd::TimedOut, _state == EState::Offered);
}

// Without a joined lounge the event is dropped silently; callers change their state either way.
void RematchOffer::Raise(EEventType code) {
  lf::RoomService* lr = Lounge();
  if (!lr || !lr->InRoom()) return;
  lr->RaiseEvent(static_cast<uint8_t>(code), _roomName);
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
  // The ticket has to be kept before LoadScreen runs, or it would go away with the old screen.
  a->KeepAcrossScreens(n);
  MainManager* mm = _mainManager;
  // Captures the app and the manager instead of this component. It runs as the fade's callback, or
  // at once when there is no FadeManager.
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
  // A LocalText reused from an earlier message still holds the old words, so both languages are
  // replaced before Apply.
  local->_english = english;
  local->_japanese = japanese;
  local->Apply();
}

void RematchOffer::SetGroup(lf::FadeGroup* g, bool shown) {
  if (!g) return;
  g->alpha = shown ? 1.0f : 0.0f;
  // Alpha only hides the group; the other two flags stop an invisible button from taking presses
  // or covering what lies beneath.
  g->interactable = shown;
  g->blocksRaycasts = shown;
}

RematchLounge* RematchLounge::Open(lf::App& app, std::unique_ptr<lf::RoomService> rooms) {
  lf::Node* n = app.NewNode("RematchLounge");
  app.KeepAcrossScreens(n);
  auto* lounge = n->Add<RematchLounge>();
  lounge->_rooms = std::move(rooms);
  return lounge;
}

void RematchLounge::Close() {
  // A second call must not restart the clock, which would put off the release of the connection.
  if (_closingFlg) return;
  _closingFlg = true;
  _closeClock = 0.0f;
  if (!_rooms) return;
  // A leave holds no seat, whatever becomes of the close after it.
  if (_rooms->InRoom()) _rooms->LeaveRoom();
  _rooms->Disconnect();
}

void RematchLounge::OnFrame() {
  if (_rooms) _rooms->Poll();
  if (!_closingFlg) return;
  _closeClock += app().clock().DeltaTime();
  // Destroying the node takes this component with it, and so the connection that _rooms owns.
  if (_closeClock >= kCloseSeconds) app().Destroy(&node());
}

bool RematchTicket::Take(lf::App& app, std::string& roomName, bool& create) {
  auto all = app.FindAllOfType<RematchTicket>();
  if (all.empty()) return false;
  RematchTicket* newest = all.back();
  // Both values are copied out before the loop destroys the ticket they come from.
  roomName = newest->_roomName;
  create = newest->_createFlg;
  // Every ticket is used up by this screen's matchmaking.
  for (RematchTicket* t : all) app.Destroy(&t->node());
  // False can also mean a ticket with a malformed name. The outputs are already written by then,
  // so use them only after true.
  return RematchOffer::ValidName(roomName);
}
