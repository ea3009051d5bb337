/*
 * Plays named clips through SDL_mixer. PlayOneShot and PlayMusic get their loaded sound from Chunk
 * and Music, which ask PathOf for a file on first use and keep the result in a map until the
 * destructor. Open comes first, since it starts the SDL audio subsystem and the mixer that the
 * other methods use. channels_ holds the mixer's channel count and is read again before a one-shot
 * looks for a free channel.
 */
#include "platform/media/MixerAudio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/Log.h"

namespace lf {

namespace {
constexpr int kStartChannels = 32;
constexpr int kMaxChannels = 256;

// MIX_MAX_VOLUME is 128, so 0.5 gives 64, while 1.7 is clamped to 1 and gives 128.
int MixVolume(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }

// Keeps a clip name directly inside the asset directory: "../x" and "a/b" are refused, "a.b"
// passes.
bool PlainName(const std::string& n) {
  return !n.empty() && n[0] != '.' && n.find('/') == std::string::npos && n.find('\\') == std::string::npos;
}
}  // namespace

std::unique_ptr<MixerAudio> MixerAudio::Open(Log& log, std::string assetDir) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log.Warnf("audio", "no audio device ({}); sound is off", SDL_GetError());
    return nullptr;
  }
  // Counted by SDL_mixer: a second window's audio shares the one device.
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    log.Warnf("audio", "no audio device ({}); sound is off", Mix_GetError());
    // No object exists yet whose destructor would undo the subsystem start.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  std::unique_ptr<MixerAudio> a(new MixerAudio(log, std::move(assetDir)));
  // -1 asks for the count without changing it. The count is only raised, because lowering it would
  // stop the channels cut off.
  a->channels_ = Mix_AllocateChannels(-1);
  if (a->channels_ < kStartChannels) a->channels_ = Mix_AllocateChannels(kStartChannels);
  return a;
}

MixerAudio::~MixerAudio() {
  Mix_HaltMusic();
  Mix_HaltChannel(-1);  // nothing may still read a chunk that is freed below
  for (auto& [n, c] : chunks_)
    if (c) Mix_FreeChunk(c);
  for (auto& [n, m] : music_)
    if (m) Mix_FreeMusic(m);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string MixerAudio::PathOf(const std::string& clip) const {
  if (!PlainName(clip)) return {};
  // When both files exist, the .wav wins.
  for (const char* ext : {".wav", ".ogg"}) {
    std::string p = assetDir_ + "/" + clip + ext;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

Mix_Chunk* MixerAudio::Chunk(const std::string& clip) {
  if (auto it = chunks_.find(clip); it != chunks_.end()) return it->second;
  const std::string path = PathOf(clip);
  Mix_Chunk* c = path.empty() ? nullptr : Mix_LoadWAV(path.c_str());
  if (!c) log_.Warnf("audio", "missing sound \"{}\" in {}; it is not played", clip, assetDir_);
  // A failed load is stored as null too, so later calls return early without touching the disk or
  // logging again.
  chunks_[clip] = c;
  return c;
}

Mix_Music* MixerAudio::Music(const std::string& clip) {
  if (auto it = music_.find(clip); it != music_.end()) return it->second;
  const std::string path = PathOf(clip);
  Mix_Music* m = path.empty() ? nullptr : Mix_LoadMUS(path.c_str());
  if (!m) log_.Warnf("audio", "missing music \"{}\" in {}; it is not played", clip, assetDir_);
  music_[clip] = m;
  return m;
}

void MixerAudio::PlayOneShot(const std::string& clip, float volume) {
  Mix_Chunk* c = Chunk(clip);
  if (!c) return;
  // A free channel of its own, its volume set before it starts: one-shots overlap.
  channels_ = Mix_AllocateChannels(-1);  // another window may have added some
  int ch = -1;
  for (int i = 0; i < channels_ && ch < 0; ++i)
    if (!Mix_Playing(i)) ch = i;
  // With 32 channels all busy the count doubles to 64 and channel 32, the first new one, is taken.
  // At 256 nothing grows and ch stays -1.
  if (ch < 0 && channels_ < kMaxChannels) {
    const int before = channels_;
    channels_ = Mix_AllocateChannels(std::min(kMaxChannels, channels_ * 2));
    if (channels_ > before) ch = before;
  }
  if (ch < 0) return;  // hundreds sounding at once: this one is dropped
  Mix_Volume(ch, MixVolume(volume));
  if (Mix_PlayChannel(ch, c, 0) < 0) log_.Warnf("audio", "cannot play \"{}\": {}", clip, Mix_GetError());
}

void MixerAudio::PlayMusic(const std::string& clip, float volume, bool loop) {
  Mix_Music* m = Music(clip);
  if (!m) return;
  Mix_VolumeMusic(MixVolume(volume));
  // -1 repeats without end, 1 plays the track once.
  if (Mix_PlayMusic(m, loop ? -1 : 1) != 0) log_.Warnf("audio", "cannot play music \"{}\": {}", clip, Mix_GetError());
}

void MixerAudio::StopMusic() { Mix_HaltMusic(); }
void MixerAudio::SetMusicVolume(float volume) { Mix_VolumeMusic(MixVolume(volume)); }

int MixerAudio::PlayingChannels() const { return Mix_Playing(-1); }
bool MixerAudio::MusicPlaying() const { return Mix_PlayingMusic() != 0; }

}  // namespace lf
