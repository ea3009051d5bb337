/*
 * Plays video clips through FFmpeg's demuxer, decoder and scaler. FfmpegVideo::Open resolves the
 * path and hands back an FfmpegStream, whose own Open must succeed before anything else is asked
 * of it. FrameAt pulls frames through Decode, which holds one frame of lookahead in next_, moves
 * the due ones to shown_ and has Convert scale the last to RGBA. Seek moves the demuxer and resets
 * the flags these steps share, so decoding restarts cleanly.
 */
#include "platform/media/FfmpegVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <utility>

#include "platform/Log.h"

namespace lf {

namespace {

std::string AvError(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

class FfmpegStream final : public VideoStream {
 public:
  // Each of these calls accepts null, so a stream whose Open failed halfway, or one opened without
  // decoding, is released the same way.
  ~FfmpegStream() override {
    sws_freeContext(sws_);
    av_frame_free(&next_);
    av_frame_free(&shown_);
    av_packet_free(&pkt_);
    avcodec_free_context(&dec_);
    avformat_close_input(&fmt_);
  }

  // Opens the container (and the decoder when decode is set); "" on success.
  std::string Open(const std::string& path, bool decode) {
    int r = avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr);
    if (r < 0) return "cannot open " + path + ": " + AvError(r);
    if ((r = avformat_find_stream_info(fmt_, nullptr)) < 0) return "cannot read " + path + ": " + AvError(r);
    const AVCodec* codec = nullptr;
    index_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index_ < 0) return path + " has no video stream";
    AVStream* st = fmt_->streams[index_];
    timeBase_ = av_q2d(st->time_base);
    // Timestamps need not start at 0; subtracting this makes the clip's first frame time 0.
    startPts_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const AVRational fr = av_guess_frame_rate(fmt_, st, nullptr);
    // Seconds per frame, the inverse of the rate: 30000/1001 gives about 0.0334. An unknown rate
    // counts as 30 a second.
    frameDur_ = fr.num > 0 && fr.den > 0 ? static_cast<double>(fr.den) / fr.num : 1.0 / 30;
    // The container's duration is in AV_TIME_BASE units, the stream's in its own time base. With
    // neither known the length stays 0.
    if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) length_ = static_cast<double>(fmt_->duration) / AV_TIME_BASE;
    else if (st->duration != AV_NOPTS_VALUE && st->duration > 0) length_ = st->duration * timeBase_;
    width_ = st->codecpar->width;
    height_ = st->codecpar->height;
    if (width_ <= 0 || height_ <= 0) return path + " has no picture size";
    if (!decode) return {};
    if (!codec) return "no decoder for the video of " + path;
    dec_ = avcodec_alloc_context3(codec);
    if (!dec_) return "out of memory opening " + path;
    if ((r = avcodec_parameters_to_context(dec_, st->codecpar)) < 0) return "bad video parameters in " + path;
    dec_->thread_count = 1;
    if ((r = avcodec_open2(dec_, codec, nullptr)) < 0) return "cannot start the decoder for " + path + ": " + AvError(r);
    next_ = av_frame_alloc();
    shown_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
    if (!next_ || !shown_ || !pkt_) return "out of memory opening " + path;
    return {};
  }

  double Length() const override { return length_; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }

  // Returns true only when a new picture was written. When the shown frame is still due, or the
  // stream has ended, it returns false and leaves rgba alone, so the caller keeps its last
  // picture. Time only runs forward here; going back needs Seek.
  bool FrameAt(double t, std::vector<uint8_t>& rgba) override {
    if (!dec_) return false;
    bool fresh = false;
    // Decode forward while the next frame is due; only the last one is converted.
    while (haveNext_ || Decode()) {
      // With 0.00 shown and frames every 0.04 s, t = 0.10 takes 0.04 and 0.08, and 0.12 waits in
      // next_ for a later call. The small margin absorbs rounding in the times. With nothing shown
      // yet, the first frame is taken whatever its time.
      if (shownValid_ && nextPts_ > t + 1e-6) break;
      std::swap(shown_, next_);
      av_frame_unref(next_);
      shownPts_ = nextPts_;
      haveNext_ = false;
      shownValid_ = true;
      fresh = true;
    }
    if (!fresh) return false;
    return Convert(rgba);
  }

  void Seek(double t) override {
    if (!dec_) return;
    // Seconds to stream ticks: with a time base of 1/12800, t = 2 is 25600 ticks past the start.
    const int64_t ts = startPts_ + static_cast<int64_t>(t / timeBase_);
    // Lands on a keyframe at or before the target, since decoding can't begin between keyframes;
    // the next FrameAt decodes on from there to its time.
    if (av_seek_frame(fmt_, index_, ts, AVSEEK_FLAG_BACKWARD) < 0) av_seek_frame(fmt_, index_, startPts_, AVSEEK_FLAG_BACKWARD);
    // Drops frames buffered from the old position, and lets a decoder already drained to its end
    // take packets again.
    avcodec_flush_buffers(dec_);
    haveNext_ = false;
    shownValid_ = false;
    draining_ = false;
    eof_ = false;
  }

 private:
  // One more decoded frame into next_, with its time; false at the end.
  bool Decode() {
    if (eof_) return false;
    while (true) {
      int r = avcodec_receive_frame(dec_, next_);
      if (r == 0) {
        int64_t ts = next_->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = next_->pts;
        // A frame without a timestamp is placed one frame after the shown one.
        nextPts_ = ts != AV_NOPTS_VALUE ? (ts - startPts_) * timeBase_ : (shownValid_ ? shownPts_ + frameDur_ : 0);
        haveNext_ = true;
        return true;
      }
      if (r != AVERROR(EAGAIN)) { eof_ = true; return false; }  // end of stream, or a broken one
      if (draining_) { eof_ = true; return false; }
      r = av_read_frame(fmt_, pkt_);
      if (r < 0) {
        draining_ = true;
        // Sent once: draining_ makes the loop only collect what the decoder still holds.
        avcodec_send_packet(dec_, nullptr);  // flush the decoder's last frames
        continue;
      }
      // The decoder has just asked for input, so it has room for this packet. Other streams'
      // packets, such as audio, are dropped.
      if (pkt_->stream_index == index_) avcodec_send_packet(dec_, pkt_);
      av_packet_unref(pkt_);
    }
  }

  bool Convert(std::vector<uint8_t>& rgba) {
    // The scaler is rebuilt only when its sizes or format change. The source size comes from the
    // frame, so a mid-clip change still fills the same output size.
    sws_ = sws_getCachedContext(sws_, shown_->width, shown_->height, static_cast<AVPixelFormat>(shown_->format), width_,
                                height_, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return false;
    rgba.resize(static_cast<size_t>(width_) * height_ * 4);
    uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {width_ * 4, 0, 0, 0};
    sws_scale(sws_, shown_->data, shown_->linesize, 0, shown_->height, dst, dstStride);
    return true;
  }

  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  SwsContext* sws_ = nullptr;
  AVFrame* next_ = nullptr;
  AVFrame* shown_ = nullptr;
  AVPacket* pkt_ = nullptr;
  int index_ = -1;
  double timeBase_ = 1, frameDur_ = 1.0 / 30, length_ = 0;
  int64_t startPts_ = 0;
  int width_ = 0, height_ = 0;
  bool haveNext_ = false, shownValid_ = false, draining_ = false, eof_ = false;
  double nextPts_ = 0, shownPts_ = 0;
};

}  // namespace

FfmpegVideo::FfmpegVideo(Log& log, std::string assetDir, bool decode)
    : log_(log), assetDir_(std::move(assetDir)), decode_(decode) {
  av_log_set_level(AV_LOG_ERROR);  // the library's chatter stays out of the game's log
}

std::unique_ptr<VideoStream> FfmpegVideo::Open(const std::string& path, std::string& error) {
  std::string resolved = path;
  std::error_code ec;
  // The error code overload keeps a failed lookup from throwing; it counts as not found.
  if (!path.empty() && !std::filesystem::exists(path, ec) && std::filesystem::path(path).is_relative())
    resolved = assetDir_ + "/" + path;
  if (path.empty()) {
    error = "no clip given";
    return nullptr;
  }
  auto s = std::make_unique<FfmpegStream>();
  error = s->Open(resolved, decode_);
  if (!error.empty()) return nullptr;
  log_.Infof("video", "opened {}: {}x{}, {:.2f} s", resolved, s->Width(), s->Height(), s->Length());
  return s;
}

}  // namespace lf
