// Video on FFmpeg (libavformat, libavcodec, libswscale): opens a clip, reads
// its length and size, decodes RGBA frames at a given time and seeks. One
// decoding thread per clip, so a 720p clip keeps up with real time on one core.
//
// Headless (decode = false) opens the container only: the length is real,
// no frames are decoded, and the players' time runs on the game clock.
// A relative path that does not exist as given is looked up in the asset folder.
#pragma once

#include <memory>
#include <string>

#include "platform/Backends.h"

namespace lf {

class Log;

class FfmpegVideo final : public VideoBackend {
 public:
  FfmpegVideo(Log& log, std::string assetDir, bool decode);
  std::unique_ptr<VideoStream> Open(const std::string& path, std::string& error) override;
  bool DecodesFrames() const override { return decode_; }

 private:
  Log& log_;
  std::string assetDir_;
  bool decode_;
};

}  // namespace lf
