// MainManager: the root of the Main screen. It holds every reference the match
// needs (templates, parents, views, labels, animators, particle systems, the
// small managers), owns the piece catalogue, and runs the screen's life: fade-in,
// hand-over from the Title screen, matchmaking, creating the match when the
// room is full, the back key and the quit penalty.
//
// Reference fields are bound by MainLayout and never assigned by game code;
// other objects read them through the read-only accessors below. The match
// sees the screen only as a MatchScreen (match/MatchScreen.h): those parts are
// implemented in MainManagerMatch.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/Scene.h"
#include "match/MatchScreen.h"
#include "pieces/PieceCatalogue.h"

class ClientManager;
class NetworkManager;
class PopupView;
class VictoryView;
class MoveMarks;
class FadeManager;
class SoundManager;
class AdsManager;
class PassView;
class TimeLimitClock;
class PlayerTurnImageManager;
class StartViewManager;
class MatchMakeUI;
class DestroyParticleManager;
class PanelResourceManager;
class Territory;
class TerritoryLine;

class MainManager : public lf::Component, public MatchScreen {
 public:
  // --- bound by the layout (declaration order of the screen's field table) ---
  NetworkManager* _network_mgr = nullptr;
  lf::Template _areaTemplate;
  lf::Template _panelTemplate;
  lf::Template _blockTemplate;
  lf::Template _holdBlockTemplate;
  lf::Template _placementBlockTemplate;
  lf::Template _destroyEffectTemplate;
  lf::Template _pushedEffectTemplate;
  lf::Node* _panelParent = nullptr;
  lf::Node* _holdParent = nullptr;
  ::ClientManager* _clientManager = nullptr;
  lf::Node* _worldTransform = nullptr;
  ::PopupView* _popupView = nullptr;
  lf::Button* _menuButton = nullptr;
  std::vector<Territory*> _territoryList;
  ::TerritoryLine* _territoryLine = nullptr;
  ::VictoryView* _victoryView = nullptr;
  ::MoveMarks* _moveMarks = nullptr;  // the opponent's last placement and captures, marked on the board
  lf::Button* _passButton = nullptr;
  lf::Template _voiceManagerTemplate;  // bound, read by nothing
  ::FadeManager* _fadeManager = nullptr;
  ::SoundManager* _soundManager = nullptr;
  ::AdsManager* _adsManager = nullptr;
  lf::Template _sceneContainer;
  ::PassView* _passView = nullptr;
  lf::Text* _playerNameText = nullptr;
  ::TimeLimitClock* _timeLimitClock = nullptr;
  ::PlayerTurnImageManager* _playerTurnImageManager = nullptr;
  lf::Template _areaVertexTemplate;
  lf::Template _areaVertexLightTemplate;
  ::StartViewManager* _startViewManager = nullptr;
  lf::Text* _timeLimitText = nullptr;
  lf::ParticleSystem* _particlePurple = nullptr;
  lf::ParticleSystem* _particleYellow = nullptr;
  lf::Template _tutorialObject;
  lf::Node* _canvasParent = nullptr;
  lf::Animator* _lineDestroyAnimator = nullptr;
  lf::Text* _destroyLineNumText = nullptr;
  lf::Animator* _gameEndAnimator = nullptr;
  lf::PostProcessVolume* _postProcessVolume = nullptr;
  lf::PostProcessLayer* _postProcessLayer = nullptr;
  lf::Ref<MatchMakeUI> _matchMakeUI;  // destroyed when the match is created
  lf::Text* _roomText = nullptr;       // under the waiting text: the room waited in
  lf::Template _destroyParticle;
  lf::Text* _turnLimitText = nullptr;
  lf::Text* _turnChangeLimitText = nullptr;
  DestroyParticleManager* _particleManager = nullptr;
  ::PanelResourceManager* _panelResourceManager = nullptr;

  // Debug start asked for on the Title screen; taken from the hand-over object.
  bool _debugFlg = false;

  // --- read-only accessors ---
  const lf::Template& AreaTemplate() const override { return _areaTemplate; }
  const lf::Template& PanelTemplate() const override { return _panelTemplate; }
  const lf::Template& BlockTemplate() const override { return _blockTemplate; }
  const lf::Template& HoldBlockTemplate() const override { return _holdBlockTemplate; }
  const lf::Template& PlacementBlockTemplate() const { return _placementBlockTemplate; }
  const lf::Template& DestroyEffectTemplate() const { return _destroyEffectTemplate; }
  const lf::Template& PushedEffectTemplate() const { return _pushedEffectTemplate; }
  lf::Node* PanelParentTransform() const override { return _panelParent; }
  lf::Node* HoldParentTransform() const override { return _holdParent; }
  const std::vector<PieceShape>& HoldBlockData() const { return _catalogue.HoldBlockData(); }
  ::ClientManager* ClientManager() const { return _clientManager; }
  lf::Node* WorldTransform() const override { return _worldTransform; }
  const std::vector<Territory*>& TerritoryList() const override { return _territoryList; }
  ::TerritoryLine* TerritoryLine() const override { return _territoryLine; }
  ::FadeManager* FadeManager() const { return _fadeManager; }
  ::SoundManager* SoundManager() const { return _soundManager; }
  ::AdsManager* AdsManager() const { return _adsManager; }
  ::VictoryView* VictoryView() const { return _victoryView; }
  ::MoveMarks* MoveMarks() const { return _moveMarks; }
  lf::Text* PlayerNameText() const { return _playerNameText; }
  ::TimeLimitClock* TimeLimitClock() const { return _timeLimitClock; }
  lf::Text* TurnLimitText() const override { return _turnLimitText; }
  lf::Text* TurnChangeLimitText() const override { return _turnChangeLimitText; }
  ::PlayerTurnImageManager* PlayerTurnImageManager() const { return _playerTurnImageManager; }
  const lf::Template& AreaVertexTemplate() const override { return _areaVertexTemplate; }
  const lf::Template& AreaVertexLightTemplate() const override { return _areaVertexLightTemplate; }
  ::StartViewManager* StartViewManager() const { return _startViewManager; }
  ::PopupView* PopupView() const { return _popupView; }
  lf::Text* TimeLimitText() const override { return _timeLimitText; }
  const lf::Template& TutorialObject() const override { return _tutorialObject; }
  lf::Node* CanvasParent() const override { return _canvasParent; }
  lf::Animator* LineDestroyAnimator() const override { return _lineDestroyAnimator; }
  lf::Text* DestroyLineNumText() const override { return _destroyLineNumText; }
  lf::ParticleSystem* ParticlePurple() const override { return _particlePurple; }
  lf::ParticleSystem* ParticleYellow() const override { return _particleYellow; }
  lf::Animator* GameEndAnimator() const override { return _gameEndAnimator; }
  const lf::Template& DestroyParticle() const { return _destroyParticle; }
  DestroyParticleManager* ParticleManager() const { return _particleManager; }
  ::PanelResourceManager* PanelResourceManager() const { return _panelResourceManager; }
  // The equipped skin of the local player.
  int PanelID() const override;

  // --- piece catalogue ---
  // Group id of the next piece (does not advance).
  int GetBlockGroupData() const { return _catalogue.GetBlockGroupData(); }
  // The next piece; advances and reshuffles after the last one of an order.
  const PieceShape& GetBlockData() { return _catalogue.GetBlockData(); }
  PieceCatalogue& Catalogue() { return _catalogue; }

  // --- operations ---
  void CreateGame();
  void CreateContainer();
  void TestWinButton();
  // The opponent left before the match began: a new Main screen searches again
  // with this screen's password and debug flag.
  void SearchAgain();

  // The line under the waiting text: "Random match", or "Room: t•••" for a
  // password room (its first character only, never the password).
  static std::string RoomCaption(const std::string& password, bool english);

  // --- state, for the views and tests ---
  int DebugCounter() const { return debugCounter; }
  const std::string& RoomPassword() const { return _roomPassword; }
  // A match against the computer in this process: it changes neither the
  // rating, the gacha points nor the advert counter; its result goes to the
  // computer's record of its level.
  bool ComputerMatch() const override { return _computerLevel >= 0; }
  int ComputerLevel() const override { return _computerLevel; }
  bool GameCreated() const { return _gameCreated; }

  // --- the match's screen (MatchScreen) ---
  void InitHandPiece(HoldBlock& piece) override;
  void PlaySound(int index) override;
  bool HasTurnBanner() const override { return _playerTurnImageManager != nullptr; }
  void ShowTurnBanner(bool myTurn) override;
  void OnTurnBannerGone(std::function<void()> callback) override;
  void OnTurnBannerMiddle(std::function<void()> callback) override;
  void SetTimeDial(float max, float left) override;
  void SpawnDestroyEffect(lf::Vec3 at, int state, float delay, const std::string& sprite) override;
  void SpawnPushedEffect(lf::Vec3 at, int state, bool localTurn) override;
  std::string PlayerSprite() const override;
  std::string SkinSprite(int skinId) const override;
  void ShowIntro(const std::string& myName, const std::string& enemyName, const std::string& myRate,
                 const std::string& enemyRate, std::function<void()> onEnd) override;
  void ShowResult(const std::string& result, const MatchSummary& summary) override;
  bool DebugMatch() const override { return _debugFlg; }

 protected:
  void OnCreated() override;
  void OnStarted() override;
  void OnFrame() override;
  void OnQuit() override;

 private:
  void LoadBlockListFile();
  // The views that follow the match subscribe to its events.
  void FollowMatch(::ClientManager& match);

  PieceCatalogue _catalogue;  // _holdBlockData, _holdBlockGroupList, _blockSelectedList, _blockListKey
  int debugCounter = 0;
  std::string _roomPassword;
  int _computerLevel = -1;
  bool _gameCreated = false;
};
