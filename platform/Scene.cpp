/*
 * Gives scene nodes their layout, input, animation, particle, sound and video behaviour. Pointer
 * input enters through Click, OnTap and FromPointer, which do nothing while a FadeGroup on the
 * node or above it is not interactable. Animator, ParticleSystem and VideoPlayer move on only
 * through Step, by the time passed in. State is updated before listeners are called, and they are
 * called from a copy of their list, so a listener may change the list or call back into the
 * component.
 */
#include "platform/Scene.h"

#include <algorithm>
#include <cmath>

#include "platform/App.h"
#include "platform/Node.h"

namespace lf {

// --- UiRect -------------------------------------------------------------------

UiRect* UiRect::ParentRect() const {
  for (Node* p = node().Parent(); p; p = p->Parent()) {
    // A Canvas ends the search even when it has no rect of its own; CanvasRect then falls back to
    // the design size.
    if (p->Get<Canvas>()) return p->Get<UiRect>();
    if (auto* r = p->Get<UiRect>()) return r;
  }
  return nullptr;
}

// Resolves parents first, then places the pivot point and scales the size around it. In a parent
// at 0 that is 200 wide, with both anchors and the pivot at 0.5, sizeDelta 50, anchoredPosition 10
// and scale 2, the pivot lies at 110, the width is 100 and x is 60.
UiRect::Rect UiRect::CanvasRect() const {
  Rect parent{0, 0, App::kDesignWidth, App::kDesignHeight};
  if (UiRect* p = ParentRect()) parent = p->CanvasRect();
  const float ax0 = parent.x + parent.w * anchorMin.x, ax1 = parent.x + parent.w * anchorMax.x;
  const float ay0 = parent.y + parent.h * anchorMin.y, ay1 = parent.y + parent.h * anchorMax.y;
  float w = (ax1 - ax0) + sizeDelta.x, h = (ay1 - ay0) + sizeDelta.y;
  const float px = ax0 + (ax1 - ax0) * pivot.x + anchoredPosition.x;
  const float py = ay0 + (ay1 - ay0) * pivot.y + anchoredPosition.y;
  w *= node().localScale.x;
  h *= node().localScale.y;
  return Rect{px - w * pivot.x, py - h * pivot.y, w, h};
}

// --- Button ---------------------------------------------------------------------

namespace {
bool GroupsAllowInput(const Node& n) {
  for (const Node* p = &n; p; p = p->Parent())
    if (auto* g = p->Get<FadeGroup>(); g && !g->interactable) return false;
  return true;
}

// Code points of a UTF-8 text; invalid bytes are dropped.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the sequence length; 0 means it cannot start one. The
    // bytes C3 A9 have length 2 and give 3 shifted left by 6, plus 29 hex, which is E9.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) { ++i; continue; }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3f);
    }
    if (ok) out.push_back(cp);
    // After a bad sequence only its first byte is skipped, so a valid character beginning right
    // behind it is still read.
    i += ok ? len : 1;
  }
  return out;
}

std::string Encode(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) {
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) { out.push_back(static_cast<char>(0xC0 | (cp >> 6))); out.push_back(static_cast<char>(0x80 | (cp & 0x3f))); }
    else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  return out;
}
}  // namespace

void Button::Click() {
  if (!interactable || !ActiveAndEnabled() || !GroupsAllowInput(node())) return;
  auto copy = listeners_;  // a listener may remove the others
  for (auto& f : copy) if (f) f();
}

// --- TextField --------------------------------------------------------------------

void TextField::SetText(const std::string& t) {
  // The limit counts accepted code points, not bytes, and zero or less means none. With a limit of
  // 3 and only digits accepted, "a12b34" becomes "123".
  std::u32string in = Decode(t), kept;
  for (char32_t c : in) {
    if (accept && !accept(c)) continue;
    if (characterLimit > 0 && static_cast<int>(kept.size()) >= characterLimit) break;
    kept.push_back(c);
  }
  std::string next = Encode(kept);
  // Unchanged text is not reported, which also ends the recursion when a listener sets the same
  // text again.
  if (next == text) return;
  text = std::move(next);
  auto copy = onValueChanged;
  for (auto& f : copy) if (f) f(text);
}

// Adds at the end and filters the whole text again, so the limit covers old and new characters
// together.
void TextField::Insert(const std::string& utf8) { SetText(text + utf8); }

void TextField::Backspace() {
  std::u32string cur = Decode(text);
  if (cur.empty()) return;
  // Works on code points, so a character of several bytes goes in one step and no broken UTF-8 is
  // left.
  cur.pop_back();
  text = Encode(cur);
  auto copy = onValueChanged;
  for (auto& f : copy) if (f) f(text);
}

void TextField::EndEdit() {
  if (!focused) return;
  // Cleared before the focus is given up, so a nested EndEdit returns at once and the end is
  // reported once.
  focused = false;
  composition.clear();
  if (app().input().Focused() == this) app().input().Focus(nullptr);
  auto copy = onEndEdit;
  for (auto& f : copy) if (f) f(text);
}

void TextField::OnTap(const PointerEvent&) {
  if (!interactable || !GroupsAllowInput(node())) return;
  app().input().Focus(this);
}

// --- Slider -----------------------------------------------------------------------

void Slider::SetValue(float v) {
  // Clamped before the comparison, so dragging on beyond an end does not report the same value
  // again.
  v = Clamp01(v);
  if (v == value) return;
  value = v;
  auto copy = onValueChanged;
  for (auto& f : copy) if (f) f(value);
}

void Slider::FromPointer(const PointerEvent& e) {
  if (!interactable || !GroupsAllowInput(node())) return;
  auto* r = node().Get<UiRect>();
  if (!r) return;
  auto rect = r->CanvasRect();
  if (rect.w <= 0) return;
  // With the rect at x 100 and 200 wide, a pointer at 150 gives 0.25; SetValue clamps positions
  // outside the rect.
  SetValue((e.screenX - rect.x) / rect.w);
}

// --- Animator ------------------------------------------------------------------------

float AnimTrack::Sample(float t) const {
  // Keys must be in ascending time order. Outside them the nearest end value holds; between them
  // the value is linear: from 0 at 1 s to 10 at 3 s, a time of 1.5 s gives 2.5.
  if (keys.empty()) return 0;
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  for (size_t i = 1; i < keys.size(); ++i) {
    if (t <= keys[i].time) {
      const Keyframe& a = keys[i - 1];
      const Keyframe& b = keys[i];
      const float span = b.time - a.time;
      if (span <= 0) return b.value;
      return a.value + (b.value - a.value) * ((t - a.time) / span);
    }
  }
  return keys.back().value;
}

void Animator::OnStarted() {
  // A state played before the start is kept instead of the default.
  if (state_.empty() && !defaultState.empty()) Play(defaultState);
}

void Animator::Play(const std::string& state) {
  auto it = clips.find(state);
  if (it == clips.end()) {
    app().log().Warnf("anim", "{}: no animation state \"{}\"", node().Name(), state);
    return;
  }
  state_ = state;
  time_ = 0;
  Apply();
  // Step fires only events later than its previous time, so those at time zero have to fire here.
  for (auto& e : it->second.events)
    if (e.time <= 0 && e.fn) e.fn();
}

float Animator::NormalizedTime() const {
  auto it = clips.find(state_);
  if (it == clips.end() || it->second.length <= 0) return 1;
  // Not wrapped or capped: 3 s into a 2 s clip gives 1.5, for looping clips too.
  return time_ / it->second.length;
}

void Animator::Apply() {
  auto it = clips.find(state_);
  if (it == clips.end()) return;
  const AnimClip& clip = it->second;
  float t = time_;
  if (clip.loop && clip.length > 0) t = std::fmod(t, clip.length);
  else t = std::min(t, clip.length);
  for (auto& tr : clip.tracks)
    if (tr.apply) tr.apply(tr.Sample(t));
}

void Animator::Step(float dt) {
  if (state_.empty()) return;
  auto it = clips.find(state_);
  if (it == clips.end()) return;
  const std::string playing = state_;
  const float prev = time_;
  time_ += dt;
  Apply();
  // Events between the previous and this frame (events may play another state).
  const AnimClip& clip = it->second;
  if (clip.events.empty()) return;
  float a = prev, b = time_;
  // A loop's window may run past the clip's end, so events are also tested one length later. With
  // length 1, a previous time of 0.9 and a step of 0.2, the window ends at 1.1 and an event at
  // 0.05 is hit as 1.05.
  if (clip.loop && clip.length > 0) {
    a = std::fmod(prev, clip.length);
    b = a + dt;
  }
  std::vector<std::function<void()>> due;
  for (auto& e : clip.events) {
    float t = e.time;
    bool hit = (t > a && t <= b) || (clip.loop && clip.length > 0 && t + clip.length > a && t + clip.length <= b);
    if (hit && e.fn) due.push_back(e.fn);
  }
  for (auto& f : due) {
    // Once an event has switched to another state, the old clip's remaining events are dropped.
    if (state_ != playing) break;
    f();
  }
}

// --- ParticleSystem -------------------------------------------------------------------

void ParticleSystem::Play() {
  playing = true;
  elapsed_ = 0;
  emitAcc_ = 0;
  // The burst is only credited here; the next Step emits it, and particles still alive stay.
  for (int i = 0; i < burst; ++i) emitAcc_ += 1;
}

void ParticleSystem::Stop() { playing = false; }

void ParticleSystem::Step(float dt, Random& rnd) {
  if (playing) {
    elapsed_ += dt;
    // Fractions carry over: a rate of 30 at steps of 1/60 s adds 0.5 each time, so one particle
    // appears every second step.
    emitAcc_ += emissionRate * dt;
    const Vec3 origin = node().WorldPosition();
    while (emitAcc_ >= 1) {
      emitAcc_ -= 1;
      // At the cap the credit is still spent, so no backlog bursts out when room appears.
      if (static_cast<int>(particles.size()) >= maxParticles) continue;
      const float ang = rnd.Range(0.0f, 6.2831853f);
      // A negative minimum means none is set; the speed then lies between half and all of
      // startSpeed.
      const float sp = startSpeedMin >= 0 ? rnd.Range(startSpeedMin, startSpeed) : startSpeed * rnd.Range(0.5f, 1.0f);
      particles.push_back(Particle{origin, {std::cos(ang) * sp, std::sin(ang) * sp, 0}, 0, lifetime, startSize, startColor});
    }
    if (!loop && elapsed_ >= duration) playing = false;
  }
  // Runs even when emission has stopped, so the remaining particles move on and age out.
  for (auto& p : particles) {
    p.age += dt;
    p.vel.y -= gravity * dt;
    p.pos = p.pos + p.vel * dt;
  }
  std::erase_if(particles, [](const Particle& p) { return p.age >= p.life; });
}

// --- AudioSource ------------------------------------------------------------------------

void AudioSource::PlayOneShot(const std::string& clipName, float volumeScale) {
  ++oneShotsPlayed;
  lastOneShot = clipName;
  app().audio().PlayOneShot(clipName, volume * volumeScale);
}

void AudioSource::Play() {
  if (clip.empty()) return;
  app().audio().PlayMusic(clip, volume, loop);
}

void AudioSource::Stop() { app().audio().StopMusic(); }

// --- VideoPlayer ---------------------------------------------------------------------------

bool VideoPlayer::Prepare() {
  // Success is remembered but failure is not, so each later Play tries to open the clip again and
  // reports the error again.
  if (prepared_) return true;
  std::string err;
  if (!app().video()) err = "no video backend";
  else stream_ = app().video()->Open(clipPath, err);
  if (!stream_) {
    if (err.empty()) err = "cannot open " + clipPath;
    app().log().Errorf("video", "{}", err);
    auto copy = onError;
    for (auto& f : copy) if (f) f(err);
    return false;
  }
  length_ = stream_->Length();
  width = stream_->Width();
  height = stream_->Height();
  prepared_ = true;
  return true;
}

void VideoPlayer::Play() {
  if (!Prepare()) return;
  if (time_ >= length_) time_ = 0;
  playing_ = true;
}

void VideoPlayer::Pause() { playing_ = false; }

void VideoPlayer::Stop() {
  playing_ = false;
  time_ = 0;
  if (stream_) stream_->Seek(0);
}

void VideoPlayer::Seek(double t) {
  if (t < 0) t = 0;
  // The length is known only once prepared; an earlier seek is kept as given, and Play returns to
  // zero if it lies at or past the end.
  if (prepared_ && t > length_) t = length_;
  time_ = t;
  if (stream_) stream_->Seek(t);
}

void VideoPlayer::Step(float dt) {
  if (!playing_) return;
  // Time advances even when no frames are decoded or drawn, so onEnd still comes after the clip's
  // length.
  time_ += dt;
  if (stream_ && app().video()->DecodesFrames() && !textureKey.empty() && app().renderer()) {
    if (stream_->FrameAt(time_, frame_)) app().renderer()->UploadTexture(textureKey, width, height, frame_.data());
  }
  if (time_ >= length_) {
    time_ = length_;
    // Cleared before the listeners run, so one of them can call Play to start the clip over.
    playing_ = false;
    auto copy = onEnd;
    for (auto& f : copy) if (f) f();
  }
}

void VideoPlayer::OnDestroyed() { stream_.reset(); }

}  // namespace lf
