/*
 * Runs the Main screen from hand-over to match start. OnCreated loads the block catalogue and
 * starts the fade; OnStarted reads the settings and the newest SceneContainer, sets up the views,
 * and starts the network last. OnFrame then waits for the network state, or for the solo test
 * frame, and both paths go through CreateGame, which lets one match through per screen.
 * CreateContainer and SearchAgain carry values to the next screen in a kept container. Most bound
 * fields are checked for null, so a screen without some of its parts still runs.
 */
#include "main_screen/MainManager.h"
#include "main_screen/StartViewManager.h"

#include "common/Const.h"
#include "common/GameSettings.h"
#include "common/Rating.h"
#include "main_screen/DestroyParticleManager.h"
#include "main_screen/FadeManager.h"
#include "main_screen/PassView.h"
#include "main_screen/PopupView.h"
#include "main_screen/SoundManager.h"
#include "main_screen/VictoryView.h"
#include "match/ClientManager.h"
#include "match/ComputerOpponent.h"
#include "net/MatchMakeUI.h"
#include "net/NetworkManager.h"
#include "platform/RoomService.h"
#include "platform/SettingsStore.h"
#include "skins/AdsManager.h"
#include "skins/PanelResourceManager.h"
#include "main_screen/SceneContainer.h"

namespace {
constexpr int kDebugStartFrame = 120;
constexpr int kMatchFoundSound = 1;
}  // namespace

int MainManager::PanelID() const { return _panelResourceManager ? _panelResourceManager->PanelID() : 0; }

void MainManager::LoadBlockListFile() { _catalogue.LoadBlockListFile(app().random(), app().log()); }

void MainManager::OnCreated() {
  LoadBlockListFile();
  if (_network_mgr) _network_mgr->SetMainManager(this);
  if (_fadeManager) Run(_fadeManager->FadeIn());
}

void MainManager::OnStarted() {
  lf::SettingsStore& store = app().store();

  // With no saved setting the default of 1 applies, so the light effects start switched on.
  const bool light = store.GetInt(Common::Const::LIGHT_MODE_KEY, 1) == 1;
  if (_postProcessLayer) _postProcessLayer->on = light;
  if (_postProcessVolume) _postProcessVolume->on = light;

  _catalogue._blockListKey = 0;
  if (_victoryView) _victoryView->Init(this);
  if (_passView) _passView->Init(_clientManager);
  if (_soundManager) _soundManager->Init();
  if (_particleManager) _particleManager->Init(_destroyParticle);

  // Hand-over from the Title screen. Containers are never removed, so after a
  // retry several are alive: the newest carries the current values.
  _roomPassword.clear();
  // With no container the password stays empty, which means a random match.
  if (const Title::SceneContainer* sc = Title::SceneContainer::Newest(app())) {
    _debugFlg = sc->DebugFlg();
    _roomPassword = sc->Password();
    _computerLevel = sc->ComputerLevel();
  }
  // This must be settled before the network starts and before any later ComputerMatch check, since
  // ads and rating depend on it.
  if (ComputerMatch()) {
    if (ComputerOpponent* computer = ComputerOpponent::Find(app())) {
      computer->NewMatch();
    } else {
      app().log().Warn("main", "a computer match with no computer running; looking for a player instead");
      _computerLevel = -1;
    }
  }
  if (_roomText)
    _roomText->text = RoomCaption(_roomPassword, Common::GameSettings::English(app().store(), app().log()));

  if (_popupView) _popupView->Init(this);
  if (_menuButton)
    _menuButton->AddListener([this] {
      if (!_popupView) return;
      _popupView->SetTitleMenuView();
      _popupView->Open();
    });
  if (_passButton)
    _passButton->AddListener([this] {
      if (_passView) _passView->Show(true);
    });

  _catalogue._blockListKey = 0;
  // Comes after the hand-over because it needs the final password.
  if (_network_mgr) _network_mgr->Init(_roomPassword);
}

std::string MainManager::RoomCaption(const std::string& password, bool english) {
  if (password.empty()) return english ? "Random match" : "ランダム対戦";
  // The first character whole (it may take several bytes), then dots of a fixed count,
  // so that neither the rest nor the length shows.
  size_t first = 1;
  while (first < password.size() && (static_cast<unsigned char>(password[first]) & 0xC0) == 0x80) ++first;
  // For "abc" this gives "Room: a" and three dots. A first character of three bytes has two
  // continuation bytes (10xxxxxx), so the loop stops at 3 and substr keeps it whole.
  return (english ? "Room: " : "ルーム: ") + password.substr(0, first) + "\u2022\u2022\u2022";
}

void MainManager::OnFrame() {
  if (_network_mgr && _network_mgr->State() == 1) {
    CreateGame();
    // Moves the state off 1, so the next frame does not ask for the match again.
    _network_mgr->SetState(2);
  }
  // Solo test start. Skipped when matchmaking has already made the match.
  if (_debugFlg && debugCounter == kDebugStartFrame && !_gameCreated) {
    CreateGame();
    // Alone, no opponent's card ever starts the versus intro, so its view must
    // not keep holding the board: the solo test mode is for placing pieces.
    if (_startViewManager && _startViewManager->_canvasGroup) {
      // Only input is released; the group's alpha is left alone, as the backdrop is still
      // transparent before the intro.
      _startViewManager->_canvasGroup->interactable = false;
      _startViewManager->_canvasGroup->blocksRaycasts = false;
    }
    lf::RoomService& rooms = app().rooms();
    // Closes and hides the room so that nobody else joins a solo match.
    if (rooms.InRoom()) {
      rooms.SetRoomOpen(false);
      rooms.SetRoomVisible(false);
    }
    if (_adsManager && !ComputerMatch()) _adsManager->ShowRewardedAd();
  }
  ++debugCounter;

  if (app().input().BackPressed() && _popupView) _popupView->Open();
}

// Quitting a running match costs one rating step. Nothing is charged before the match is
// initialised, after it has ended, or against the computer.
void MainManager::OnQuit() {
  if (_clientManager && _clientManager->InitFlg() && !_clientManager->GameEndFlg() && !ComputerMatch())
    Common::Rating::Change(app().store(), app().log(), -Common::Rating::kStep);
}

void MainManager::CreateGame() {
  // One match per screen: a second Init would build a second board over the first.
  if (_gameCreated) {
    app().log().Warn("main", "the match was already created on this screen");
    return;
  }
  // Set before the calls below, so a nested call to CreateGame is refused too.
  _gameCreated = true;
  if (_soundManager) _soundManager->PlayOnShot(kMatchFoundSound);
  if (_clientManager) {
    FollowMatch(*_clientManager);
    _clientManager->Init(this);
  }
  // The room caption and status text are children of this node and go with it, so _roomText must
  // not be used afterwards.
  if (MatchMakeUI* ui = _matchMakeUI.get()) app().Destroy(&ui->node());
}

void MainManager::CreateContainer() {
  lf::Node* n = app().Spawn(_sceneContainer, nullptr);
  Title::SceneContainer* sc = n ? n->FindInChildren<Title::SceneContainer>() : nullptr;
  if (!sc) {
    app().log().Error("main", "the hand-over template has no SceneContainer");
    return;
  }
  // Without this the container would go away with the screen, and the next OnStarted could not
  // read it.
  app().KeepAcrossScreens(n);
  sc->SetDebugFlg(_debugFlg);
  sc->SetComputerLevel(_computerLevel);
}

void MainManager::SearchAgain() {
  lf::Node* n = app().NewNode("SceneContainer");
  auto* sc = n->Add<Title::SceneContainer>();
  app().KeepAcrossScreens(n);
  // Passing the password on makes the new search look for the same room.
  sc->SetPassword(_roomPassword);
  sc->SetDebugFlg(_debugFlg);
  sc->SetComputerLevel(_computerLevel);
  app().LoadScreen("Main");
}

void MainManager::TestWinButton() {
  if (_clientManager) _clientManager->TestWin();
}
