// make_clip OUT.mp4 WIDTH HEIGHT SECONDS FPS [codec] [busy]
// Encodes a synthetic clip for the video backend's tests and benchmark. The
// first half of the clip is red, the second half blue, with a white bar that
// sweeps left to right over the whole length, so a decoder's frames can be
// checked at known times. codec: mpeg4 (default) or libx264. "busy" lays a
// moving, detailed pattern over the lower three quarters so that decoding
// costs what a real film would.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Fail(const char* what, int err) {
  char buf[256];
  av_strerror(err, buf, sizeof buf);
  std::fprintf(stderr, "make_clip: %s: %s\n", what, buf);
  return false;
}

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

bool Drain(AVCodecContext* enc, AVFormatContext* fmt, AVStream* st, AVFrame* frame) {
  int r = avcodec_send_frame(enc, frame);
  if (r < 0) return Fail("send frame", r);
  AVPacket* pkt = av_packet_alloc();
  bool ok = true;
  while (true) {
    r = avcodec_receive_packet(enc, pkt);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) { ok = Fail("encode", r); break; }
    av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
    pkt->stream_index = st->index;
    r = av_interleaved_write_frame(fmt, pkt);
    if (r < 0) { ok = Fail("write", r); break; }
  }
  av_packet_free(&pkt);
  return ok;
}

bool MakeClip(const std::string& path, int w, int h, double seconds, int fps, const std::string& codecName, bool busy) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName.c_str());
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) { std::fprintf(stderr, "make_clip: no encoder\n"); return false; }
  AVFormatContext* fmt = nullptr;
  int r = avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str());
  if (r < 0 || !fmt) return Fail("output", r);
  AVStream* st = avformat_new_stream(fmt, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = w;
  enc->height = h;
  enc->time_base = AVRational{1, fps};
  enc->framerate = AVRational{fps, 1};
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->gop_size = fps;
  enc->bit_rate = static_cast<int64_t>(w) * h * 3;
  enc->thread_count = 1;  // same bytes on every machine
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (std::string(codec->name) == "libx264") {
    av_opt_set(enc->priv_data, "preset", "veryfast", 0);
    av_opt_set(enc->priv_data, "tune", "zerolatency", 0);
  }
  bool ok = true;
  if ((r = avcodec_open2(enc, codec, nullptr)) < 0) ok = Fail("open encoder", r);
  if (ok && (r = avcodec_parameters_from_context(st->codecpar, enc)) < 0) ok = Fail("parameters", r);
  st->time_base = enc->time_base;
  if (ok && !(fmt->oformat->flags & AVFMT_NOFILE) && (r = avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
    ok = Fail("open file", r);
  if (ok && (r = avformat_write_header(fmt, nullptr)) < 0) ok = Fail("header", r);
  AVFrame* frame = av_frame_alloc();
  frame->format = enc->pix_fmt;
  frame->width = w;
  frame->height = h;
  if (ok && (r = av_frame_get_buffer(frame, 0)) < 0) ok = Fail("frame", r);
  const int n = static_cast<int>(seconds * fps + 0.5);
  for (int i = 0; ok && i < n; ++i) {
    if ((r = av_frame_make_writable(frame)) < 0) { ok = Fail("writable", r); break; }
    Paint(frame, i, n, busy);
    frame->pts = i;
    ok = Drain(enc, fmt, st, frame);
  }
  if (ok) ok = Drain(enc, fmt, st, nullptr);
  if (ok && (r = av_write_trailer(fmt)) < 0) ok = Fail("trailer", r);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  if (fmt && !(fmt->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  return ok;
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
