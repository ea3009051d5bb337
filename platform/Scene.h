// Scene components with state: what the game sets and the renderer, sound and
// video backends read. Headless runs keep the same state and draw nothing, so
// tests read these fields directly.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <memory>

#include "platform/Backends.h"
#include "platform/Component.h"
#include "platform/Math.h"

namespace lf {

// --- world drawing ------------------------------------------------------------

// A sprite drawn in the world (orthographic camera), sorted by sortingOrder.
struct Gradient {
  bool enabled = false;
  Color topLeft, topRight, bottomLeft, bottomRight;  // multiplied over the sprite
};

class SpriteRenderer : public Component {
 public:
  std::string sprite;       // asset name; empty draws nothing
  Color color{1, 1, 1, 1};  // used as stored, channels above 1 glow
  Vec2 size{1, 1};          // world units before the node's scale
  int sortingOrder = 0;
  Gradient gradient;
  bool nineSlice = false;   // stretch with fixed borders (territories, buttons)
  float sliceBorder = 0.25f;  // border as a fraction of the sprite
};

// A world-space hit area for pointer input (centred rectangle, local units).
class HitBox : public Component {
 public:
  Vec2 size{1, 1};
  int sortingOrder = 0;  // higher wins when areas overlap
};

// --- UI ---------------------------------------------------------------------

// Marks the root of a UI tree drawn over the world in design pixels.
class Canvas : public Component {
 public:
  int sortingOrder = 0;
};

// Layout rectangle: anchors within the parent rectangle, anchored position of
// the pivot, size added to the anchor span. Design pixels, y up.
class UiRect : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 anchoredPosition{};
  Vec2 sizeDelta{100, 100};
  Vec2 pivot{0.5f, 0.5f};
  bool raycastTarget = false;  // takes pointer input

  struct Rect { float x = 0, y = 0, w = 0, h = 0; bool Contains(float px, float py) const {
      return px >= x && px <= x + w && py >= y && py <= y + h; } };
  // The rectangle in canvas coordinates (ignores rotation; scale applies).
  Rect CanvasRect() const;
  UiRect* ParentRect() const;
};

enum class TextAlign { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight,
                       LowerLeft, LowerCenter, LowerRight };

class Image : public Component {
 public:
  std::string sprite;
  Color color{1, 1, 1, 1};
  bool nineSlice = false;
  float fillAmount = 1;      // 0 ... 1, horizontal fill (seek bars)
  std::string textureKey;    // drawn instead of sprite when set (video frames)
};

class Text : public Component {
 public:
  std::string text;
  float fontSize = 36;
  TextAlign align = TextAlign::MiddleCenter;
  Color color{1, 1, 1, 1};
  bool bold = false;
  bool masked = false;  // drawn as bullets (password fields)
};

// Click on tap. Listeners can be added and all removed.
class Button : public Component, public PointerHandler {
 public:
  bool interactable = true;
  void AddListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }
  // What a tap does, also callable from tests and keyboard shortcuts.
  void Click();
  void OnTap(const PointerEvent&) override { Click(); }
  bool pressed = false;
  void OnPointerDown(const PointerEvent&) override { pressed = true; }
  void OnPointerUp(const PointerEvent&) override { pressed = false; }

 private:
  std::vector<std::function<void()>> listeners_;
};

class TextField : public Component, public PointerHandler {
 public:
  std::string text;
  int characterLimit = 0;  // in code points; 0 = none
  bool masked = false;
  bool focused = false;
  bool interactable = true;
  std::string composition;  // IME text being composed, shown, not yet committed
  // Drops characters that must not go in (return false to refuse one).
  std::function<bool(char32_t)> accept;
  std::vector<std::function<void(const std::string&)>> onValueChanged;
  std::vector<std::function<void(const std::string&)>> onEndEdit;

  void SetText(const std::string& t);  // as typed: filtered, limited, notifies
  void Insert(const std::string& utf8);
  void Backspace();
  void EndEdit();
  void OnTap(const PointerEvent&) override;
};

class Slider : public Component, public PointerHandler {
 public:
  float value = 0;  // 0 ... 1
  bool interactable = true;
  std::vector<std::function<void(float)>> onValueChanged;
  void SetValue(float v);  // clamps, notifies when it changes
  void OnPointerDown(const PointerEvent& e) override { FromPointer(e); }
  void OnDrag(const PointerEvent& e) override { FromPointer(e); }

 private:
  void FromPointer(const PointerEvent& e);
};

// Opacity of a group of UI or world objects, and whether it takes input.
class FadeGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};

// --- animation -----------------------------------------------------------------

struct Keyframe { float time; float value; };

struct AnimTrack {
  std::vector<Keyframe> keys;           // sorted by time
  std::function<void(float)> apply;     // sets the animated property
  float Sample(float t) const;
};

struct AnimEvent { float time; std::function<void()> fn; };

struct AnimClip {
  float length = 1;
  bool loop = false;
  std::vector<AnimTrack> tracks;
  std::vector<AnimEvent> events;
};

// Named-state animation player. Play(state) starts that state on layer 0 from
// its start; the current state's name and normalised time can be read. A state
// that is not looping holds its last frame.
class Animator : public Component {
 public:
  std::map<std::string, AnimClip> clips;
  std::string defaultState;  // entered when the player starts

  void Play(const std::string& state);
  const std::string& StateName() const { return state_; }
  bool IsState(const std::string& s) const { return state_ == s; }
  float NormalizedTime() const;
  float StateTime() const { return time_; }
  void Step(float dt);  // advanced by the App each frame (enabled players only)

 protected:
  void OnStarted() override;

 private:
  void Apply();
  std::string state_;
  float time_ = 0;
};

// --- particles, sound, video, post-processing ---------------------------------

class ParticleSystem : public Component {
 public:
  struct Particle { Vec3 pos; Vec3 vel; float age; float life; float size; Color color; };
  bool playing = false;
  bool playOnStart = false;
  bool loop = false;
  float duration = 1;
  float emissionRate = 10;  // particles per second while playing
  int burst = 0;            // particles emitted at once on Play
  float startSpeed = 1;
  // With startSpeedMin >= 0 each particle's speed is drawn in
  // [startSpeedMin, startSpeed]; below 0 it is [0.5, 1] x startSpeed.
  float startSpeedMin = -1;
  float startSize = 0.1f;
  Color startColor{1, 1, 1, 1};
  float lifetime = 1;
  float gravity = 0;
  int maxParticles = 500;
  std::string sprite = "particle";
  int sortingOrder = 100;

  void Play();
  void Stop();
  bool IsPlaying() const { return playing || !particles.empty(); }
  void Step(float dt, class Random& rnd);
  std::vector<Particle> particles;

 protected:
  void OnStarted() override { if (playOnStart) Play(); }

 private:
  float emitAcc_ = 0;
  float elapsed_ = 0;
};

class AudioSource : public Component {
 public:
  float volume = 1;
  bool loop = false;
  std::string clip;  // for Play()
  void PlayOneShot(const std::string& clipName, float volumeScale = 1);
  void Play();
  void Stop();
  int oneShotsPlayed = 0;  // counted for tests
  std::string lastOneShot;
};

// Video player. The backend decodes; under --headless the time advances with
// the game clock so that the end is reached through the same path.
class VideoPlayer : public Component {
 public:
  std::string clipPath;
  bool Prepare();           // opens the clip; false and an error report on failure
  bool Prepared() const { return prepared_; }
  void Play();
  void Stop();
  void Pause();
  bool IsPlaying() const { return playing_; }
  double Length() const { return length_; }
  double Time() const { return time_; }
  void Seek(double t);
  std::vector<std::function<void(const std::string&)>> onError;
  std::vector<std::function<void()>> onEnd;
  std::string textureKey;   // frames are published under this key for an Image
  void Step(float dt);
  int width = 0, height = 0;

 protected:
  void OnDestroyed() override;

 private:
  bool playing_ = false;
  bool prepared_ = false;
  double length_ = 0;
  double time_ = 0;
  std::unique_ptr<VideoStream> stream_;
  std::vector<uint8_t> frame_;
};

class PostProcessLayer : public Component { public: bool on = true; };
class PostProcessVolume : public Component { public: bool on = true; float bloomIntensity = 1; float threshold = 1; };

}  // namespace lf
