// Sound through Web Audio: clips are the package's <assetDir>/<name>.wav,
// decoded by the browser once and kept; one-shots overlap, one music track
// loops with its own volume. Browsers start audio only after the player's
// first tap or key, so the context is resumed then; one-shots before it are
// dropped and the music asked for starts with it.
#include <emscripten.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>

#include "platform/Backends.h"
#include "platform/Log.h"
#include "platform/web/WebBackends.h"

namespace lf::web {

namespace {

EM_JS(void, lf_web_audio_init, (), {
  const A = Module.lfAudio = {ctx: null, buffers: {}, music: null, want: null};
  const AC = window.AudioContext || window.webkitAudioContext;
  if (!AC) return;
  A.ctx = new AC();
  const start = function () {
    // The listeners stay registered, so a later tap or key also resumes a context that was
    // suspended again.
    if (A.ctx.state !== "running") A.ctx.resume().then(function () { if (A.want) A.startMusic(); });
  };
  ["pointerdown", "touchend", "keydown", "mousedown"].forEach(function (e) {
    window.addEventListener(e, start, {capture: true});
  });
  A.buffer = function (path) {
    // The promise is stored, not the decoded sound, so calls arriving during a decode share it.
    if (!A.buffers[path]) {
      const bytes = FS.readFile(path);
      // decodeAudioData takes over the buffer it is given, and bytes may be a view into a larger
      // one, so exactly the file's range is copied: 44 bytes at offset 100 become slice(100, 144).
      A.buffers[path] = A.ctx.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    }
    return A.buffers[path];
  };
  A.startMusic = function () {
    const w = A.want;
    if (!w || A.ctx.state !== "running") return;
    // The old track stops before the new one is decoded, so there may be a short silence between
    // them.
    if (A.music) { try { A.music.src.stop(); } catch (e) {} A.music = null; }
    A.buffer(w.path).then(function (buf) {
      // Compares the request object itself: if another track was asked for or the music was
      // stopped during the decode, this result is dropped.
      if (A.want !== w) return;
      const src = A.ctx.createBufferSource();
      const gain = A.ctx.createGain();
      gain.gain.value = w.volume;
      src.buffer = buf;
      src.loop = w.loop;
      src.connect(gain).connect(A.ctx.destination);
      src.start();
      A.music = {src: src, gain: gain};
    }).catch(function (e) { console.log("linefront: music " + w.path + " could not be decoded: " + e); });
  };
});

// The path becomes a JS string before the promise runs, because the caller's C string is gone by
// then. Each shot gets its own source node, as a source can be started only once.
EM_JS(void, lf_web_audio_one_shot, (const char* path, float volume), {
  const A = Module.lfAudio;
  if (!A || !A.ctx || A.ctx.state !== "running") return;
  const p = UTF8ToString(path);
  A.buffer(p).then(function (buf) {
    const src = A.ctx.createBufferSource();
    const gain = A.ctx.createGain();
    gain.gain.value = volume;
    src.buffer = buf;
    src.connect(gain).connect(A.ctx.destination);
    src.start();
  }).catch(function (e) { console.log("linefront: sound " + p + " could not be decoded: " + e); });
});

// The request is recorded even while the context is suspended; startMusic() then returns early and
// the first-input handler calls it again.
EM_JS(void, lf_web_audio_music, (const char* path, float volume, int loop), {
  const A = Module.lfAudio;
  if (!A || !A.ctx) return;
  A.want = {path: UTF8ToString(path), volume: volume, loop: !!loop};
  A.startMusic();
});

// Clearing want also cancels a track that is still being decoded.
EM_JS(void, lf_web_audio_stop_music, (), {
  const A = Module.lfAudio;
  if (!A) return;
  A.want = null;
  if (A.music) { try { A.music.src.stop(); } catch (e) {} A.music = null; }
});

EM_JS(void, lf_web_audio_music_volume, (float volume), {
  const A = Module.lfAudio;
  if (!A) return;
  if (A.want) A.want.volume = volume;
  if (A.music) A.music.gain.gain.value = volume;
});

// The playing state lives in Module.lfAudio, one per page; the object itself keeps only the asset
// directory and the names already reported.
class WebAudio final : public AudioBackend {
 public:
  WebAudio(Log& log, std::string assetDir) : log_(log), assetDir_(std::move(assetDir)) { lf_web_audio_init(); }

  void PlayOneShot(const std::string& clip, float volume) override {
    const std::string path = PathOf(clip, "sound");
    if (!path.empty()) lf_web_audio_one_shot(path.c_str(), volume);
  }
  void PlayMusic(const std::string& clip, float volume, bool loop) override {
    const std::string path = PathOf(clip, "music");
    // A missing clip never reaches the browser side, so the current track plays on.
    if (!path.empty()) lf_web_audio_music(path.c_str(), volume, loop ? 1 : 0);
  }
  void StopMusic() override { lf_web_audio_stop_music(); }
  void SetMusicVolume(float volume) override { lf_web_audio_music_volume(volume); }

 private:
  // The clip's file in the package; empty (logged once) when there is none.
  std::string PathOf(const std::string& clip, const char* what) {
    // Only a bare name is accepted: an empty one, one with a slash or one starting with a dot,
    // such as "../x", counts as missing.
    const bool plain = !clip.empty() && clip.find('/') == std::string::npos && clip[0] != '.';
    struct stat st {};
    const std::string path = assetDir_ + "/" + clip + ".wav";
    if (plain && ::stat(path.c_str(), &st) == 0) return path;
    // Sounds and music share the set, so a name reported for one is not logged again for the
    // other.
    if (missing_.insert(clip).second) log_.Warnf("audio", "missing {} \"{}\" in {}; it is not played", what, clip, assetDir_);
    return {};
  }

  // Held by reference, so the log must outlive the backend.
  Log& log_;
  std::string assetDir_;
  std::set<std::string> missing_;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeWebAudio(Log& log, const std::string& assetDir) {
  return std::make_unique<WebAudio>(log, assetDir);
}

}  // namespace lf::web
