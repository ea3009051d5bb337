// Sound on SDL_mixer: one-shot clips that overlap (a free channel each, more
// channels when all are busy), one music track that may loop, volumes 0 ... 1.
// Clips are <assetDir>/<name>.wav (or .ogg), loaded once; a missing clip logs
// once and plays nothing.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/Backends.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace lf {

class Log;

class MixerAudio final : public AudioBackend {
 public:
  // nullptr (and ONE log line) when no audio device can be opened.
  static std::unique_ptr<MixerAudio> Open(Log& log, std::string assetDir);
  ~MixerAudio() override;

  void PlayOneShot(const std::string& clip, float volume) override;
  void PlayMusic(const std::string& clip, float volume, bool loop) override;
  void StopMusic() override;
  void SetMusicVolume(float volume) override;

  int PlayingChannels() const;  // one-shots sounding now
  int Channels() const { return channels_; }
  bool MusicPlaying() const;

 private:
  MixerAudio(Log& log, std::string assetDir) : log_(log), assetDir_(std::move(assetDir)) {}
  std::string PathOf(const std::string& clip) const;
  Mix_Chunk* Chunk(const std::string& clip);
  Mix_Music* Music(const std::string& clip);

  Log& log_;
  std::string assetDir_;
  int channels_ = 0;
  std::map<std::string, Mix_Chunk*> chunks_;   // nullptr: missing, logged
  std::map<std::string, Mix_Music*> music_;
};

}  // namespace lf
