// ClipEncoder: the one FFmpeg encoding path of the clip tools (make_clip, make_tutorial).
// It opens an MP4 (or whatever the path's ending names) with one YUV 4:2:0 video
// stream, hands out a writable frame for the caller to paint, and pushes each
// frame through the encoder into the file; Finish drains the encoder and writes
// the trailer. Encoding runs on one thread so a clip's bytes are the same on
// every machine. Errors go to stderr with the tool's name; every call after a
// failure returns false at once.
//
//   ClipEncoder clip("make_clip");
//   ClipEncoder::Format f{w, h, fps, fps};
//   if (!clip.Open(path, "mpeg4", f, [](AVCodecContext* enc, const AVCodec*) { enc->bit_rate = 400000; }))
//     return false;
//   for (int i = 0; i < n; ++i) {
//     AVFrame* frame = clip.Frame();
//     if (!frame) break;
//     Paint(frame, i);
//     if (!clip.Write(i)) break;
//   }
//   return clip.Finish();
//
// Header-only: every tools/*.cpp is a program of its own.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <functional>
#include <string>

class ClipEncoder {
 public:
  struct Format {
    int width = 0, height = 0, fps = 0;
    int gop = 0;  // frames between key frames
  };
  // Sets what depends on the codec found (bit rate, presets) before the encoder opens.
  using Tune = std::function<void(AVCodecContext* enc, const AVCodec* codec)>;

  explicit ClipEncoder(const char* tool) : tool_(tool) {}
  ClipEncoder(const ClipEncoder&) = delete;
  ClipEncoder& operator=(const ClipEncoder&) = delete;
  ~ClipEncoder() {
    av_frame_free(&frame_);
    avcodec_free_context(&enc_);
    if (fmt_ && !(fmt_->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt_->pb);
    avformat_free_context(fmt_);
  }

  // Opens the file and the encoder named (MPEG-4 part 2 when that one is missing).
  bool Open(const std::string& path, const char* codecName, const Format& f, const Tune& tune) {
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) {
      std::fprintf(stderr, "%s: no encoder\n", tool_);
      return ok_ = false;
    }
    int r = avformat_alloc_output_context2(&fmt_, nullptr, nullptr, path.c_str());
    if (r < 0 || !fmt_) return Fail("output", r);
    st_ = avformat_new_stream(fmt_, nullptr);
    enc_ = avcodec_alloc_context3(codec);
    enc_->width = f.width;
    enc_->height = f.height;
    enc_->time_base = AVRational{1, f.fps};
    enc_->framerate = AVRational{f.fps, 1};
    enc_->pix_fmt = AV_PIX_FMT_YUV420P;
    enc_->gop_size = f.gop;
    enc_->thread_count = 1;  // the same bytes on every machine
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (tune) tune(enc_, codec);
    if ((r = avcodec_open2(enc_, codec, nullptr)) < 0) Fail("open encoder", r);
    if (ok_ && (r = avcodec_parameters_from_context(st_->codecpar, enc_)) < 0) Fail("parameters", r);
    st_->time_base = enc_->time_base;
    if (ok_ && !(fmt_->oformat->flags & AVFMT_NOFILE) && (r = avio_open(&fmt_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
      Fail("open file", r);
    if (ok_ && (r = avformat_write_header(fmt_, nullptr)) < 0) Fail("header", r);
    frame_ = av_frame_alloc();
    frame_->format = enc_->pix_fmt;
    frame_->width = f.width;
    frame_->height = f.height;
    if (ok_ && (r = av_frame_get_buffer(frame_, 0)) < 0) Fail("frame", r);
    return ok_;
  }

  // The frame to paint next, made writable; null after a failure.
  AVFrame* Frame() {
    if (!ok_) return nullptr;
    const int r = av_frame_make_writable(frame_);
    if (r < 0) {
      Fail("writable", r);
      return nullptr;
    }
    return frame_;
  }

  // Encodes the painted frame as frame number pts.
  bool Write(int64_t pts) {
    if (!ok_) return false;
    frame_->pts = pts;
    return Drain(frame_);
  }

  // Flushes the encoder and closes the file's index.
  bool Finish() {
    if (ok_) Drain(nullptr);
    int r = 0;
    if (ok_ && (r = av_write_trailer(fmt_)) < 0) Fail("trailer", r);
    return ok_;
  }

  bool Ok() const { return ok_; }
  bool Fail(const char* what, int err) {
    char buf[256];
    av_strerror(err, buf, sizeof buf);
    std::fprintf(stderr, "%s: %s: %s\n", tool_, what, buf);
    return ok_ = false;
  }

 private:
  bool Drain(AVFrame* frame) {
    int r = avcodec_send_frame(enc_, frame);
    if (r < 0) return Fail("send frame", r);
    AVPacket* pkt = av_packet_alloc();
    while (true) {
      r = avcodec_receive_packet(enc_, pkt);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) { Fail("encode", r); break; }
      av_packet_rescale_ts(pkt, enc_->time_base, st_->time_base);
      pkt->stream_index = st_->index;
      if ((r = av_interleaved_write_frame(fmt_, pkt)) < 0) { Fail("write", r); break; }
    }
    av_packet_free(&pkt);
    return ok_;
  }

  const char* tool_;
  bool ok_ = true;
  AVFormatContext* fmt_ = nullptr;
  AVStream* st_ = nullptr;
  AVCodecContext* enc_ = nullptr;
  AVFrame* frame_ = nullptr;
};
