// make_clip OUT.mp4 WIDTH HEIGHT SECONDS FPS [codec] [busy]
// Encodes a synthetic clip for the video backend's tests and benchmark. The
// first half of the clip is red, the second half blue, with a white bar that
// sweeps left to right over the whole length, so a decoder's frames can be
// checked at known times. codec: mpeg4 (default) or libx264. "busy" lays a
// moving, detailed pattern over the lower three quarters so that decoding
// costs what a real film would.
#include "ClipEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// YUV 4:2:0 frame i of n: red or blue ground, sweeping white bar.
void Paint(AVFrame* f, int i, int n, bool busy) {
  const bool firstHalf = i * 2 < n;
  // BT.601 limited range for pure red and pure blue.
  const int gy = firstHalf ? 81 : 41, gu = firstHalf ? 90 : 240, gv = firstHalf ? 240 : 110;
  const int barX = static_cast<int>(static_cast<long>(f->width) * i / n);
  const int barW = f->width / 16 + 2;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) {
      const bool bar = x >= barX && x < barX + barW && y < f->height / 4;
      int v = bar ? 235 : gy;
      if (busy && y >= f->height / 4) {
        // Rings drifting across, with fine hashed grain: plenty of detail and motion.
        const int dx = x - f->width / 2 - i * 3, dy = y - f->height / 2 + i * 2;
        const unsigned grain = (static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y + i) * 40503u) >> 27;
        v = 40 + ((dx * dx + dy * dy) / 97 + i * 5) % 150 + static_cast<int>(grain);
      }
      f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(v);
    }
  for (int y = 0; y < f->height / 2; ++y)
    for (int x = 0; x < f->width / 2; ++x) {
      const bool bar = x * 2 >= barX && x * 2 < barX + barW && y * 2 < f->height / 4;
      f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(bar ? 128 : gu);
      f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(bar ? 128 : gv);
    }
}

bool MakeClip(const std::string& path, int w, int h, double seconds, int fps, const std::string& codecName, bool busy) {
  ClipEncoder clip("make_clip");
  const bool opened = clip.Open(path, codecName.c_str(), {w, h, fps, fps}, [&](AVCodecContext* enc, const AVCodec* codec) {
    enc->bit_rate = static_cast<int64_t>(w) * h * 3;
    if (std::string(codec->name) == "libx264") {
      av_opt_set(enc->priv_data, "preset", "veryfast", 0);
      av_opt_set(enc->priv_data, "tune", "zerolatency", 0);
    }
  });
  if (!opened) return false;
  const int n = static_cast<int>(seconds * fps + 0.5);
  for (int i = 0; i < n; ++i) {
    AVFrame* frame = clip.Frame();
    if (!frame) return false;
    Paint(frame, i, n, busy);
    if (!clip.Write(i)) return false;
  }
  return clip.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT SECONDS FPS [codec] [busy]\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), fps = std::atoi(argv[5]);
  const double seconds = std::atof(argv[4]);
  if (w < 16 || h < 16 || w % 2 || h % 2 || fps < 1 || seconds <= 0) {
    std::fprintf(stderr, "make_clip: even size of at least 16, fps >= 1 and a positive length needed\n");
    return 2;
  }
  const bool busy = argc > 7 && std::string(argv[7]) == "busy";
  return MakeClip(argv[1], w, h, seconds, fps, argc > 6 ? argv[6] : "mpeg4", busy) ? 0 : 1;
}
