// The sounds' synthesis: oscillators, notes, noise, the WAV writer and the recipes.
#include "Sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Draw.h"

namespace gen {

namespace {
// Synthesises the game's sounds as float samples and writes them out as WAV data. A recipe sizes a
// Sound first, then Note and Noise add their samples into it, so overlapping parts sum and may go
// past 1. Sound's Add drops what falls beyond the end, or wraps it round in a looping sound, so a
// recipe's length must cover its last note. WriteWav settles the level at the end, once the peak
// of the whole mix is known.
enum class Wave { Sine, Triangle, Square, Bell };

// The phase counts cycles, not radians. Square stays at 0.6 either way, below the full swing of
// Sine and Triangle, while Bell's three partials may sum past 1.
float Osc(Wave w, float phase) {
  const float p = Frac(phase);
  switch (w) {
    case Wave::Sine: return std::sin(2 * kPi * p);
    case Wave::Triangle: return 4 * std::fabs(p - 0.5f) - 1;
    case Wave::Square: return p < 0.5f ? 0.6f : -0.6f;
    case Wave::Bell: return std::sin(2 * kPi * p) + 0.4f * std::sin(2 * kPi * p * 2.76f) + 0.2f * std::sin(2 * kPi * p * 5.4f);
  }
  return 0;
}

// A note with a short attack and an exponential decay; the frequency may glide.
void Note(Sound& snd, float start, float dur, float freq, float amp, Wave w = Wave::Sine,
          float decay = 6, float freqEnd = 0) {
  const long n = static_cast<long>(dur * kRate), s0 = static_cast<long>(start * kRate);
  float phase = 0;
  for (long i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / kRate;
    const float f = freqEnd > 0 ? freq + (freqEnd - freq) * (t / dur) : freq;
    // Adding up the phase step by step keeps the wave continuous while the frequency glides;
    // multiplying f by t would give a wrong pitch during the glide.
    phase += f / kRate;
    // The 4 ms rise and 10 ms fall bring the note in from zero and back towards it, which avoids
    // clicks. They also hide that Triangle starts at its peak.
    const float attack = std::min(1.0f, t / 0.004f);
    const float release = std::min(1.0f, (dur - t) / 0.01f);
    snd.Add(s0 + i, amp * attack * release * std::exp(-decay * t) * Osc(w, phase));
  }
}

// The seed fixes the burst, so a recipe gives the same samples at each run. There is no attack
// ramp, which leaves the start sharp.
void Noise(Sound& snd, float start, float dur, float amp, float decay, uint32_t seed, float lowpass = 1) {
  Lcg rng(seed);
  const long n = static_cast<long>(dur * kRate), s0 = static_cast<long>(start * kRate);
  float lp = 0;
  for (long i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / kRate;
    // A one-pole low-pass filter: with lowpass 1 the raw noise passes unchanged, and smaller
    // values follow it more slowly and sound duller.
    lp += lowpass * ((rng.Unit() * 2 - 1) - lp);
    const float release = std::min(1.0f, (dur - t) / 0.01f);
    snd.Add(s0 + i, amp * release * std::exp(-decay * t) * lp);
  }
}

// Note 69 is 440 Hz and twelve steps double the frequency, so 81 gives 880.
float Midi(int n) { return 440.0f * std::pow(2.0f, (n - 69) / 12.0f); }

}  // namespace

bool WriteWav(const std::string& path, const Sound& snd) {
  float peak = 0;
  for (float v : snd.s) peak = std::max(peak, std::fabs(v));
  // Quiet sounds keep their level; a mix peaking at 1.8 gets a gain of 0.5.
  const float gain = peak > 0.9f ? 0.9f / peak : 1.0f;
  std::vector<uint8_t> d;
  auto le32 = [&](uint32_t x) { for (int k = 0; k < 4; ++k) d.push_back(static_cast<uint8_t>(x >> (8 * k))); };
  auto le16 = [&](uint16_t x) { d.push_back(static_cast<uint8_t>(x)); d.push_back(static_cast<uint8_t>(x >> 8)); };
  const uint32_t bytes = static_cast<uint32_t>(snd.s.size() * 2);
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data chunk's header make the 36.
  d.insert(d.end(), {'R', 'I', 'F', 'F'}); le32(36 + bytes);
  d.insert(d.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // Format chunk: its length, PCM, one channel, sample rate, bytes a second, bytes a sample frame,
  // bits a sample.
  le32(16); le16(1); le16(1); le32(kRate); le32(kRate * 2); le16(2); le16(16);
  d.insert(d.end(), {'d', 'a', 't', 'a'}); le32(bytes);
  for (float v : snd.s) le16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v * gain, -1.0f, 1.0f) * 32767))));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(d.data(), 1, d.size(), f) == d.size();
  // fclose comes first so that the file is closed even after a short write, and a failed final
  // flush also counts as failure.
  return std::fclose(f) == 0 && ok;
}

Sound SePlaced() {
  Sound s(0.2f);
  Note(s, 0, 0.2f, 180, 0.7f, Wave::Sine, 22, 120);
  Noise(s, 0, 0.03f, 0.3f, 80, 1, 0.5f);
  return s;
}

Sound SeMatchFound() {
  Sound s(0.7f);
  const int notes[] = {72, 76, 79, 84};
  // Each note starts 0.09 s after the one before and rings to the buffer's end: the last runs from
  // 0.27 s for 0.43 s.
  for (int i = 0; i < 4; ++i) Note(s, 0.09f * i, 0.7f - 0.09f * i, Midi(notes[i]), 0.35f, Wave::Triangle, 5);
  return s;
}

Sound SeWin() {
  Sound s(1.4f);
  const int notes[] = {67, 72, 76, 79};
  for (int i = 0; i < 4; ++i) Note(s, 0.12f * i, 0.3f, Midi(notes[i]), 0.3f, Wave::Square, 4);
  for (int n : {72, 76, 79, 84}) Note(s, 0.5f, 0.9f, Midi(n), 0.2f, Wave::Triangle, 2.5f);
  return s;
}

Sound SeLose() {
  Sound s(1.2f);
  const int notes[] = {69, 67, 64, 60};
  for (int i = 0; i < 4; ++i) Note(s, 0.2f * i, 0.5f, Midi(notes[i]), 0.35f, Wave::Triangle, 3);
  Note(s, 0.8f, 0.4f, Midi(48), 0.3f, Wave::Sine, 4);
  return s;
}

Sound SeLineBanner() {
  Sound s(0.6f);
  Note(s, 0, 0.6f, 1318.5f, 0.35f, Wave::Bell, 6);
  Note(s, 0.05f, 0.55f, 1975.5f, 0.2f, Wave::Bell, 7);
  return s;
}

Sound SeDestroyed() {
  Sound s(0.35f);
  Noise(s, 0, 0.35f, 0.6f, 12, 5, 0.25f);
  Note(s, 0, 0.25f, 600, 0.3f, Wave::Triangle, 14, 150);
  return s;
}

// The column indexes the eight notes directly, so it must be 0 to 7.
Sound SeTap(int column) {
  const int scale[] = {72, 74, 76, 79, 81, 84, 86, 88};  // pentatonic, left to right
  Sound s(0.3f);
  Note(s, 0, 0.3f, Midi(scale[column]), 0.45f, Wave::Triangle, 14);
  Note(s, 0, 0.3f, Midi(scale[column] + 12), 0.1f, Wave::Sine, 20);
  return s;
}

Sound SeButton() {
  Sound s(0.09f);
  Note(s, 0, 0.09f, 880, 0.4f, Wave::Triangle, 30, 1100);
  return s;
}

// Two low, short, slightly sour notes: "not there".
Sound SeReject() {
  Sound s(0.22f);
  Note(s, 0, 0.09f, 196, 0.35f, Wave::Triangle, 25);
  Note(s, 0.1f, 0.11f, 185, 0.35f, Wave::Triangle, 25);
  return s;
}

Sound SeGacha() {
  Sound s(1.1f);
  // A separate seed for each burst keeps the 14 rattles from sounding identical.
  for (int i = 0; i < 14; ++i) Noise(s, 0.07f * i, 0.06f, 0.35f, 40, 100 + i, 0.6f);
  Note(s, 0, 1.1f, 220, 0.2f, Wave::Triangle, 0.5f, 660);
  return s;
}

Sound SeGachaGet() {
  Sound s(1.2f);
  const int notes[] = {84, 88, 91, 96, 91, 96};
  for (int i = 0; i < 6; ++i) Note(s, 0.06f * i, 1.2f - 0.06f * i, Midi(notes[i]), 0.22f, Wave::Bell, 4);
  return s;
}

// Four bars at 120 beats a minute (8 s); notes that ring past the end wrap to
// the start, so the loop has no seam.
Sound BgmTitle() {
  Sound s(8.0f, true);
  const float beat = 0.5f;
  const int roots[4] = {48, 45, 41, 43};  // C, A minor, F, G
  const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  const int melody[32] = {76, 79, 81, 79, 76, 74, 72, 74, 76, 72, 69, 72, 76, 74, 72, 69,
                          72, 69, 65, 69, 72, 74, 76, 72, 74, 71, 67, 71, 74, 76, 79, 74};
  for (int bar = 0; bar < 4; ++bar) {
    const float t0 = bar * 4 * beat;
    for (int k = 0; k < 8; ++k) Note(s, t0 + k * beat / 2, beat / 2, Midi(roots[bar]), 0.28f, Wave::Triangle, 5);
    for (int k = 0; k < 4; ++k)
      for (int n : chords[bar]) Note(s, t0 + k * beat, beat * 0.9f, Midi(n), 0.06f, Wave::Sine, 3);
    for (int k = 0; k < 8; ++k) {
      // Notes last 0.35 s but start 0.25 s apart, so they overlap; the last starts at 7.75 s and
      // its final 0.1 s wraps to the loop's start.
      Note(s, t0 + k * beat / 2, beat * 0.7f, Midi(melody[bar * 8 + k]), 0.16f, Wave::Square, 5);
      Noise(s, t0 + k * beat / 2 + beat / 4, 0.05f, 0.08f, 60, 1000 + bar * 8 + k, 0.9f);
    }
    for (int k = 0; k < 4; k += 2) Note(s, t0 + k * beat, 0.2f, 90, 0.5f, Wave::Sine, 25, 45);
  }
  return s;
}

}  // namespace gen
