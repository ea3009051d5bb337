// The match controller's start: the player cards both copies exchange as room
// events, the intro on each side, and the master's GameStart once both intros
// have ended. The end-of-match event also arrives here.
#include <string>
#include <string_view>

#include "common/Rating.h"
#include "match/ClientManager.h"
#include "match/ClientManagerParts.h"
#include "match/MatchScreen.h"
#include "platform/App.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"

using Common::Const;
using namespace ClientManagerParts;

// Cuts at the last two colons, so a name may itself hold colons: "a:b:1500:3" gives name "a:b",
// rate "1500" and skin 3. The rate stays unchecked text. False means fewer than two colons, and
// out is then untouched.
bool ClientManager::SplitPlayerCard(const std::string& text, PlayerCardFields& out) {
  const size_t last = text.rfind(':');
  // A colon at index 0 leaves no room for a second one, and last - 1 would wrap round and search
  // the whole text again.
  if (last == std::string::npos || last == 0) return false;
  const size_t mid = text.rfind(':', last - 1);
  if (mid == std::string::npos) return false;
  out.name = text.substr(0, mid);
  out.rate = text.substr(mid + 1, last - mid - 1);
  out.skin = 0;
  // A skin that does not parse does not reject the card: skinOk goes false and the caller carries
  // on with skin 0.
  out.skinOk = Common::Rating::ParseDecimalInt(std::string_view(text).substr(last + 1), out.skin);
  if (!out.skinOk) out.skin = 0;
  return true;
}

std::string ClientManager::PlayerCard() {
  lf::SettingsStore& store = app().store();
  const std::string name = store.GetString(Const::PLAYER_NAME_KEY, "player");
  const std::string rate = store.GetString(Const::PLAYER_RATE_KEY, "1500");
  return name + ":" + rate + ":" + std::to_string(_screen ? _screen->PanelID() : 0);
}

void ClientManager::RaisePlayerName() { Raise(EEventType::PlayerName, PlayerCard()); }

void ClientManager::OnRoomEvent(uint8_t eventcode, const lf::Value& content, int senderid) {
  lf::Log& log = app().log();
  switch (static_cast<EEventType>(eventcode)) {
    case EEventType::PlayerName: {
      // StartCheck on the other side repeats its card until both intros have ended; without this
      // test each repeat would start the intro again.
      if (_enemyCardFlg) return;  // a repetition
      if (!_screen) return;
      const auto* text = std::get_if<std::string>(&content);
      PlayerCardFields card;
      if (!text || !SplitPlayerCard(*text, card)) {
        log.Warnf(kTag, "player card from actor {} does not split into name, rating and skin; ignored", senderid);
        return;
      }
      if (!card.skinOk) log.Warnf(kTag, "player card from actor {}: skin id is not a whole number; skin 0 used", senderid);
      // Set only once a card has split, so a malformed one leaves the way open for the next.
      _enemyCardFlg = true;
      _enemyPlayerName = card.name;
      _enemyPanelID = card.skin;
      lf::SettingsStore& store = app().store();
      auto self = Self<ClientManager>();
      _screen->ShowIntro(store.GetString(Const::PLAYER_NAME_KEY, "player"), _enemyPlayerName,
                         store.GetString(Const::PLAYER_RATE_KEY, "1500"), card.rate, [self] {
                           if (ClientManager* m = self.get()) m->IntroEnd();
                         });
      // An unset count reads as 1, so the first match against a person stores 2.
      if (!_screen->ComputerMatch())
        store.SetInt(Const::ADS_COUNT_KEY, store.GetInt(Const::ADS_COUNT_KEY, 1) + 1);
      return;
    }
    case EEventType::StartAnimationEnd:
      _enemyInitFlg = true;
      return;
    case EEventType::EndGame:
      // The other copy's end notice counts only when this copy's match is over too; otherwise it
      // would take this copy out of the room in mid-match.
      if (!_gameEndFlg) return;
      StopTimeLimitRoutine();
      if (app().HasRoomService()) {
        if (app().rooms().InRoom()) app().rooms().LeaveRoom();
        app().rooms().Disconnect();
      }
      return;
  }
  // Any other code is not ours.
}

// Sets this copy's half of the start condition and sends the other copy its half, which arrives
// there as _enemyInitFlg.
void ClientManager::IntroEnd() {
  _initFlg = true;
  Raise(EEventType::StartAnimationEnd, true);
}

// Polls once a frame until both intros have ended. Both copies leave the loop then, but only the
// master sends GameStart, which CheckGameStart requires.
lf::Routine ClientManager::StartCheck() {
  co_await lf::NextFrame{};
  while (true) {
    if (_initFlg && _enemyInitFlg) {
      if (_playerType == Const::MASTER) Send("GameStart", {});
      co_return;
    }
    // Once its own intro is over, this copy resends its card each time kInitCheckInterval has
    // passed, so an opponent that missed the first one can still begin its intro.
    if (_initFlg) {
      _initCheckCount += app().clock().DeltaTime();
      if (_initCheckCount > kInitCheckInterval) {
        RaisePlayerName();
        _initCheckCount = 0;
      }
    }
    co_await lf::NextFrame{};
  }
}

void ClientManager::GameStart() {
  // Set first, because CheckGameStart refuses a further GameStart by this flag.
  _gameStartFlg = true;
  if (!_screen->HasTurnBanner()) {
    app().log().Error(kTag, "no turn banner: the clock cannot start");
    return;
  }
  auto self = Self<ClientManager>();
  // Registered before the banner is shown, so the turn's clock starts only when the banner has
  // gone.
  _screen->OnTurnBannerGone([self] {
    if (ClientManager* m = self.get()) m->StartTimeLimit();
  });
  // The master has the first turn, so only its copy gets the tutorial hint here.
  if (_playerType == Const::GUEST) {
    _screen->ShowTurnBanner(false);
  } else {
    _screen->ShowTurnBanner(true);
    SetTutorial();
  }
}

void ClientManager::SetTutorial() {
  if (app().store().GetInt(Const::TUTORIAL_1_KEY, 0) != 0) return;
  if (_tutorialObject) return;  // already on screen
  const lf::Template& t = _screen->TutorialObject();
  if (!t) return;
  lf::Node* parent = _screen->CanvasParent();
  lf::Node* hint = app().Spawn(t, parent, parent ? parent->WorldPosition() : lf::Vec3{});
  if (!hint) return;
  hint->localPosition = {};
  if (auto* rect = hint->Get<lf::UiRect>()) rect->anchoredPosition = {0, -170};
  _tutorialObject = hint->Self();
}
