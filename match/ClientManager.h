// ClientManager: the match controller. One per Main screen. It builds the board
// from its own side's point of view, runs the start handshake, keeps the
// placement area, applies placements, clears full lines and captures rows,
// hands the turn over, keeps the turn clock and ends the match.
//
// Both copies hold the whole board. Changes travel as remote calls through
// _roomView (run here at once, on the other copy on arrival); the handshake
// and the end use room events. Everything the other copy sends is checked
// before it touches the board, its shape first and then the rules (a match
// followed call by call in rules/): a bad or illegal message is logged and
// dropped. Every rule decision of a turn is asked of rules/.
//
// Its files, one concern each: ClientManager.cpp (set-up, placement, the turn
// change), MatchCalls.cpp (the checks of each remote call), MatchHandshake.cpp
// (player cards, intros, the start), MatchCapture.cpp (line clearing, row
// capture, their effects), MatchResult.cpp (the end and its count), and the
// turn clock in MatchClock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/BoardGrid.h"
#include "common/Const.h"
#include "match/MatchClock.h"
#include "match/MatchEvents.h"
#include "match/RoomView.h"
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/Ref.h"
#include "platform/RoomService.h"
#include "platform/Routine.h"
#include "rules/Board.h"
#include "rules/Match.h"

namespace lf {
class Node;
class ParticleSystem;
}  // namespace lf

class MatchScreen;
class RoomView;
class Area;
class AreaVertex;
class AreaVertexLight;
class HoldBlock;
class Block;
struct MatchSummary;

class ClientManager : public lf::Component {
 public:
  using PLAYER_TYPE = Common::Const::PLAYER_TYPE;
  // Room event codes, sent as one byte.
  enum class EEventType : uint8_t { PlayerName = 1, StartAnimationEnd = 2, EndGame = 3 };

  // Seconds between a placement and the line check on the placing copy.
  static constexpr float kAreaUpdateDelay = 0.5f;
  // Seconds between repetitions of the player card until the opponent is ready.
  static constexpr float kInitCheckInterval = 0.5f;
  // Wait before the push-back on the clearing copy (the other copy adds the sweep).
  static constexpr float kMoveBlockWait = 2.5f;
  static constexpr int kMaxLineCnt = Common::Const::NUM_WIDTH + Common::Const::NUM_HEIGHT;

  // --- bound by the layout ---
  ::RoomView* _roomView = nullptr;

  // --- read-only properties ---
  int PlayerTypeint() const { return static_cast<int>(_playerType); }
  PLAYER_TYPE PlayerType() const { return _playerType; }
  const std::vector<std::vector<Area*>>& AreaList() const { return _areaList; }
  ::RoomView* RoomView() const { return _roomView; }
  const std::vector<HoldBlock*>& HoldBlockList() const { return _holdBlockList; }
  bool GameEndFlg() const { return _gameEndFlg; }
  bool InitFlg() const { return _initFlg; }
  const std::vector<std::vector<AreaVertex*>>& AreaVertexList() const { return _areaVertexList; }
  // Lights take themselves out of this list when they leave the board.
  std::vector<AreaVertexLight*>& AreaVertexLightList() { return _areaVertexLightList; }
  bool BlockSetFlg() const { return _blockSetFlg; }

  // State that views and tests read.
  int TurnFlg() const { return _turnFlg; }
  int TurnCnt() const { return _turnCnt; }
  float TurnTimeLimit() const { return _clock.SecondsLeft(); }
  int TerritoryLineNum() const { return _territoryLineNum; }
  bool DeleteNowFlg() const { return _deleteNowFlg; }
  bool EnemyInitFlg() const { return _enemyInitFlg; }
  const std::string& EnemyPlayerName() const { return _enemyPlayerName; }
  bool EnemyCardFlg() const { return _enemyCardFlg; }  // the opponent's player card has arrived
  int EnemyPanelID() const { return _enemyPanelID; }
  bool TimeLimitRunning() const { return _clock.Running(); }
  lf::Node* TutorialObjectNode() const { return _tutorialObject.get(); }
  bool Initialised() const { return _screen != nullptr; }

  // The board as the rules see it, in this copy's numbering: the side of the
  // block on each cell, and the placement flags.
  Rules::Cells BoardBlocks() const;
  Rules::Cells PlacementFlags() const;
  // The match as followed call by call (in arrival order) for the checks of the
  // other copy's calls; its board runs ahead of the one shown during a capture.
  const Rules::Match& RulesState() const { return _rules; }
  // Blocks put on the board without a turn (test set-ups) join the followed match.
  void SyncRulesBoard();

  // The player card: name, rating text and skin id joined by ':'. The rating
  // and the skin id are the last two fields, so a ':' in a name cannot shift
  // them. False when there are fewer than three fields; skinOk is false when
  // the skin id is not a decimal int (skin then reads 0).
  struct PlayerCardFields {
    std::string name;
    std::string rate;
    int skin = 0;
    bool skinOk = false;
  };
  static bool SplitPlayerCard(const std::string& text, PlayerCardFields& out);

  // What happens in the match, for the views that follow it.
  MatchEvents& Events() { return _events; }

  // --- set-up and handshake ---
  void Init(MatchScreen* screen);
  void GameStart();  // remote call
  void SetTutorial();
  void OnRoomEvent(uint8_t eventcode, const lf::Value& content, int senderid);

  // --- placement area and block spawn ---
  bool CheckNowTurn() const { return _playerType == _turnFlg; }
  void UpdatePlacementArea();
  void UpdateBlockList(const BoardGrid& range_list);
  void UpdateBlock(const BoardGrid& list, PLAYER_TYPE playerType);  // remote call
  void SendBlockTap(int xPos, int yPos);
  void PlayBlockTapSound(PLAYER_TYPE playerType, int xPos, int yPos);  // remote call

  // --- line clearing and row capture ---
  void AreaUpdateCheck();
  int CheckLineDeleteNum(BoardGrid& deleteList);
  void DeleteBlock(const BoardGrid& list, const BoardGrid& panelList, PLAYER_TYPE playerType,
                   int lineCnt);  // remote call
  void ResetParticle();
  void UpdateTerritory();

  // --- turn engine ---
  void TurnChange(PLAYER_TYPE playerType);  // remote call
  // Ends the local player's turn with a fresh hand. Refused when it is not the
  // local turn or a piece was already placed this turn (that turn ends itself).
  void PassTurn();
  void StopTimeLimitRoutine();
  void GameEndTurnCheck();

  // --- game end ---
  void GameEnd(PLAYER_TYPE playerType, bool drawFlg);  // remote call
  void TestWin();
  // What the result view explains under the outcome (after the rating has changed).
  MatchSummary Summary(int rateBefore, bool won) const;

 protected:
  void OnCreated() override;
  void OnFrame() override;
  void OnDestroyed() override;

 private:
  // Timed routines.
  lf::Routine StartCheck();
  lf::Routine MoveBlock(BoardGrid panelList, PLAYER_TYPE playerType, int lineCnt, float waitTime);
  lf::Routine LineDestroyAnimationMultiple(int lineCnt);
  lf::Routine DeleteWait(std::function<void()> callback);

  void RegisterRemoteCalls();
  // Each remote call's checks, then the call itself (MatchCalls.cpp).
  void CheckGameStart(const ::RoomView::Call& c);
  void CheckUpdateBlock(const ::RoomView::Call& c);
  void CheckBlockTap(const ::RoomView::Call& c);
  void CheckDeleteBlock(const ::RoomView::Call& c);
  void CheckTurnChange(const ::RoomView::Call& c);
  void CheckGameEnd(const ::RoomView::Call& c);
  void BuildBoard();
  void DealHand();
  // The views of a new turn: hand, panels, tutorial hint, banner, clock.
  void ShowTurn(bool ownTurnEnded);
  void Send(const std::string& method, const lf::Args& args);
  void Raise(EEventType code, const lf::Value& content);
  void RaisePlayerName();
  std::string PlayerCard();
  void IntroEnd();
  void CreateGridLight();
  void DestroyWithEffect(int row, int col, float delay);
  void StartTimeLimit();
  std::string SpriteOf(int state) const;
  bool BoardReady() const;
  // The rules' verdict on a call that is about to run: the other copy's
  // illegal call is logged and dropped (false); this copy's own call runs
  // whatever the verdict.
  bool Judge(const char* method, bool fromSelf, Rules::Reject why);

  MatchScreen* _screen = nullptr;
  lf::PlayerInfo _player;
  int _turnFlg = 1;
  int _turnCnt = 1;
  int _territoryLineNum = 4;
  PLAYER_TYPE _playerType = Common::Const::MASTER;
  std::vector<std::vector<Area*>> _areaList;
  std::vector<std::vector<AreaVertex*>> _areaVertexList;
  std::vector<AreaVertexLight*> _areaVertexLightList;
  bool _gameEndFlg = false;
  std::vector<HoldBlock*> _holdBlockList;
  MatchClock _clock;
  MatchEvents _events;
  lf::Node* _parentTransform = nullptr;
  float _scaleRate = 1;
  lf::Vec3 _worldPosition{};
  int _lightCreateInterval = 300;
  bool _initFlg = false;
  std::string _enemyPlayerName;
  int _enemyPanelID = 0;
  bool _enemyInitFlg = false;
  bool _deleteNowFlg = false;
  lf::Ref<lf::Node> _tutorialObject;
  float _initCheckCount = 0;
  lf::ParticleSystem* _playerParticle = nullptr;
  lf::ParticleSystem* _enemyParticle = nullptr;
  bool _blockSetFlg = false;

  // The first card counts, even one with an empty name.
  bool _enemyCardFlg = false;
  bool _gameStartFlg = false;
  // The result has been shown and counted; a second GameEnd is ignored.
  bool _resultFlg = false;
  // Both copies see every placement, so they agree on these two: a piece was
  // placed in the turn now running, and the turn that ended last had none
  // (passed or ran out of time; the result view says so).
  bool _turnPlacedFlg = false;
  bool _lastTurnEmptyFlg = false;
  // Built inside a room (not the solo start without one): calls go through the room only.
  bool _roomMatchFlg = false;
  bool _rpcRegistered = false;
  int _roomEventSub = 0;
  lf::RoutineHandle _startCheckRoutine;
  Rules::Match _rules;
};
