// The game's sounds, synthesised: a mono sample buffer, notes and noise bursts
// mixed into it, a 16-bit PCM WAV writer, and one recipe a sound, e.g.
//   gen::WriteWav("out/se_button.wav", gen::SeButton());
#pragma once

#include <string>
#include <vector>

namespace gen {

constexpr int kRate = 44100;

struct Sound {
  std::vector<float> s;
  bool loop = false;  // tails wrap round to the start so the loop is seamless
  explicit Sound(float seconds, bool loops = false)
      : s(static_cast<size_t>(seconds * kRate)), loop(loops) {}
  void Add(long i, float v) {
    if (loop) { const long n = static_cast<long>(s.size()); i = ((i % n) + n) % n; }
    if (i >= 0 && i < static_cast<long>(s.size())) s[static_cast<size_t>(i)] += v;
  }
};

// Scaled down to a 0.9 peak when louder; false when the file cannot be written.
bool WriteWav(const std::string& path, const Sound& snd);

Sound SePlaced();
Sound SeMatchFound();
Sound SeWin();
Sound SeLose();
Sound SeLineBanner();
Sound SeDestroyed();
Sound SeTap(int column);
Sound SeButton();
Sound SeReject();
Sound SeGacha();
Sound SeGachaGet();
Sound BgmTitle();

}  // namespace gen
