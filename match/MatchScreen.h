// What the match needs from the screen it runs on, in three narrow parts that
// the screen's controller (main_screen/MainManager) implements. The match owns
// these interfaces, so it includes nothing of the screen above it:
//
//   MatchBoardScene  where and from which templates the board, the hand and
//                    the lights are built, and the scene pieces that show rows;
//   MatchViews       the views the match drives: sounds, the turn banner, the
//                    labels, the effects, the intro, the result;
//   MatchSetup       what kind of match this is.
//
//   clientManager->Init(mainManager);   // MainManager is a MatchScreen
//
// Views that only follow the match subscribe to its events instead
// (match/MatchEvents.h: the move marks, say).
//
// A view the layout did not bind is simply left out: each call is then a no-op
// (or a null pointer), exactly as an unbound field was before.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/BoardGrid.h"
#include "platform/Math.h"
#include "platform/App.h"

namespace lf {
class Animator;
class Node;
class ParticleSystem;
class Text;
}  // namespace lf

class HoldBlock;
class Territory;
class TerritoryLine;
struct MatchSummary;

class MatchBoardScene {
 public:
  virtual lf::Node* PanelParentTransform() const = 0;
  virtual lf::Node* HoldParentTransform() const = 0;
  virtual lf::Node* WorldTransform() const = 0;
  virtual lf::Node* CanvasParent() const = 0;
  virtual const lf::Template& AreaTemplate() const = 0;
  virtual const lf::Template& PanelTemplate() const = 0;
  virtual const lf::Template& BlockTemplate() const = 0;
  virtual const lf::Template& HoldBlockTemplate() const = 0;
  virtual const lf::Template& AreaVertexTemplate() const = 0;
  virtual const lf::Template& AreaVertexLightTemplate() const = 0;
  virtual const lf::Template& TutorialObject() const = 0;
  virtual const std::vector<Territory*>& TerritoryList() const = 0;
  virtual ::TerritoryLine* TerritoryLine() const = 0;
  virtual lf::ParticleSystem* ParticlePurple() const = 0;
  virtual lf::ParticleSystem* ParticleYellow() const = 0;
  // A hand piece just spawned joins the screen (its drag, sounds and banner).
  virtual void InitHandPiece(HoldBlock& piece) = 0;

 protected:
  ~MatchBoardScene() = default;
};

class MatchViews {
 public:
  // One-shot sound by index (the game's sound table).
  virtual void PlaySound(int index) = 0;

  // The turn banner: false when the layout has none (then the clock cannot start).
  virtual bool HasTurnBanner() const = 0;
  virtual void ShowTurnBanner(bool myTurn) = 0;
  virtual void OnTurnBannerGone(std::function<void()> callback) = 0;
  virtual void OnTurnBannerMiddle(std::function<void()> callback) = 0;

  virtual lf::Text* TimeLimitText() const = 0;
  virtual lf::Text* TurnLimitText() const = 0;
  virtual lf::Text* TurnChangeLimitText() const = 0;
  virtual lf::Text* DestroyLineNumText() const = 0;
  virtual lf::Animator* LineDestroyAnimator() const = 0;
  virtual lf::Animator* GameEndAnimator() const = 0;
  // The turn's dial: the hand at `left` of `max` seconds.
  virtual void SetTimeDial(float max, float left) = 0;

  virtual void SpawnDestroyEffect(lf::Vec3 at, int state, float delay, const std::string& sprite) = 0;
  virtual void SpawnPushedEffect(lf::Vec3 at, int state, bool localTurn) = 0;

  // The sprite of a side's blocks: this player's equipped skin, or the opponent's skin id.
  virtual std::string PlayerSprite() const = 0;
  virtual std::string SkinSprite(int skinId) const = 0;
  // This player's equipped skin id, sent on the player card.
  virtual int PanelID() const = 0;

  // The intro of both player cards; `onEnd` runs when it has played (not without an intro view).
  virtual void ShowIntro(const std::string& myName, const std::string& enemyName, const std::string& myRate,
                         const std::string& enemyRate, std::function<void()> onEnd) = 0;
  virtual void ShowResult(const std::string& result, const MatchSummary& summary) = 0;

 protected:
  ~MatchViews() = default;
};

class MatchSetup {
 public:
  // The solo test start: one copy, no turns, no checks.
  virtual bool DebugMatch() const = 0;
  virtual bool ComputerMatch() const = 0;
  virtual int ComputerLevel() const = 0;

 protected:
  ~MatchSetup() = default;
};

class MatchScreen : public MatchBoardScene, public MatchViews, public MatchSetup {
 protected:
  ~MatchScreen() = default;
};
