// The FFmpeg video backend on the generated test clip (320 x 240, 2 s,
// 25 fps: red for the first second, blue for the second, a white bar sweeping
// from left to right along the top quarter), alone and behind a VideoPlayer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"
#include "platform/DataDir.h"
#include "platform/AssetNames.h"
#include "platform/media/FfmpegVideo.h"

namespace {

const std::string kAssets = lf::AssetDir();
const std::string kClip = kAssets + "/" + std::string(lf::assets::kTestClip);

struct Rgb { int r, g, b; };
Rgb At(const std::vector<uint8_t>& f, int w, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * w + x) * 4;
  return {f[i], f[i + 1], f[i + 2]};
}

// Column of the sweeping bar's centre in row 10, or -1.
int BarColumn(const std::vector<uint8_t>& f, int w) {
  int first = -1, last = -1;
  for (int x = 0; x < w; ++x)
    if (At(f, w, x, 10).g > 200) { if (first < 0) first = x; last = x; }
  return first < 0 ? -1 : (first + last) / 2;
}

class MediaVideo : public ::testing::Test {
 protected:
  lf::Log log{"video-test", false};
};

TEST_F(MediaVideo, DecodesTheTestClipAtKnownTimes) {
  ASSERT_TRUE(std::filesystem::exists(kClip)) << kClip << " (built by lf_assets)";
  lf::FfmpegVideo video(log, kAssets, true);
  std::string err;
  auto s = video.Open(kClip, err);
  ASSERT_NE(s, nullptr) << err;
  EXPECT_NEAR(s->Length(), 2.0, 0.05);
  EXPECT_EQ(s->Width(), 320);
  EXPECT_EQ(s->Height(), 240);

  std::vector<uint8_t> f;
  ASSERT_TRUE(s->FrameAt(0.0, f));
  ASSERT_EQ(f.size(), 320u * 240u * 4u);
  const Rgb red = At(f, 320, 160, 180);
  EXPECT_GT(red.r, 200);
  EXPECT_LT(red.b, 60);
  EXPECT_LT(BarColumn(f, 320), 40) << "the bar starts at the left";
  EXPECT_FALSE(s->FrameAt(0.01, f)) << "no new frame within the same frame time";

  ASSERT_TRUE(s->FrameAt(1.5, f));
  const Rgb blue = At(f, 320, 160, 180);
  EXPECT_GT(blue.b, 200);
  EXPECT_LT(blue.r, 60);
  EXPECT_NEAR(BarColumn(f, 320), 320 * 0.75 + 11, 12);

  // Back to the start: a seek decodes from the key frame up to the time asked.
  s->Seek(0.4);
  ASSERT_TRUE(s->FrameAt(0.4, f));
  EXPECT_GT(At(f, 320, 160, 180).r, 200);
  EXPECT_NEAR(BarColumn(f, 320), 320 * 0.2 + 11, 12);

  // Past the end the last frame stays; nothing new comes.
  ASSERT_TRUE(s->FrameAt(5.0, f));
  EXPECT_GT(At(f, 320, 160, 180).b, 200);
  EXPECT_FALSE(s->FrameAt(6.0, f));
}

TEST_F(MediaVideo, HeadlessOpensForTheLengthAndDecodesNothing) {
  lf::FfmpegVideo video(log, kAssets, false);
  EXPECT_FALSE(video.DecodesFrames());
  std::string err;
  // Relative paths are looked up in the asset folder.
  auto s = video.Open(std::string(lf::assets::kTestClip), err);
  ASSERT_NE(s, nullptr) << err;
  EXPECT_NEAR(s->Length(), 2.0, 0.05);
  std::vector<uint8_t> f;
  EXPECT_FALSE(s->FrameAt(1.0, f));
}

TEST_F(MediaVideo, UnreadableClipsReportWhy) {
  lf::FfmpegVideo video(log, kAssets, true);
  const std::string junk = (std::filesystem::temp_directory_path() / "lf_not_a_clip.mp4").string();
  if (FILE* fp = std::fopen(junk.c_str(), "wb")) { std::fputs("this is not a video", fp); std::fclose(fp); }
  for (const std::string& path : {std::string("no_such_clip.mp4"), junk, std::string()}) {
    std::string err;
    EXPECT_EQ(video.Open(path, err), nullptr) << path;
    EXPECT_FALSE(err.empty()) << path;
    if (!path.empty()) {
      EXPECT_NE(err.find(std::filesystem::path(path).filename().string()), std::string::npos) << err;
    }
  }
  std::filesystem::remove(junk);
}

// Records what a VideoPlayer hands to the renderer.
class UploadLog final : public lf::RenderBackend {
 public:
  void Render(lf::App&) override {}
  void UploadTexture(const std::string& key, int w, int h, const uint8_t* rgba) override {
    keys.push_back(key);
    width = w;
    height = h;
    lastRed = rgba[(120 * w + 160) * 4];
  }
  std::vector<std::string> keys;
  int width = 0, height = 0, lastRed = 0;
};

TEST_F(MediaVideo, PlayerPushesFramesAndEndsOnce) {
  lf::AppOptions o;
  o.logToStderr = false;
  lf::App app(o);
  app.SetVideo(std::make_unique<lf::FfmpegVideo>(app.log(), kAssets, true));
  auto uploads = std::make_unique<UploadLog>();
  UploadLog* up = uploads.get();
  app.SetRenderer(std::move(uploads));
  auto* vp = app.NewNode("Movie")->Add<lf::VideoPlayer>();
  vp->clipPath = std::string(lf::assets::kTestClip);
  vp->textureKey = "movie";
  int ends = 0;
  vp->onEnd.push_back([&] { ++ends; });
  ASSERT_TRUE(vp->Prepare());
  EXPECT_NEAR(vp->Length(), 2.0, 0.05);
  vp->Play();
  app.StepFrames(30);  // half a second at 60 frames a second
  // 25 frames a second shown at 60: about one upload every 2.4 frames.
  EXPECT_GE(up->keys.size(), 11u);
  EXPECT_LE(up->keys.size(), 14u);
  EXPECT_EQ(up->keys.front(), "movie");
  EXPECT_EQ(up->width, 320);
  EXPECT_EQ(up->height, 240);
  EXPECT_GT(up->lastRed, 200);
  app.StepFrames(100);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(vp->IsPlaying());
  EXPECT_LT(up->lastRed, 60) << "the last frames are blue";
}

}  // namespace
