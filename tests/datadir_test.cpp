// Where a program finds the game's data: beside itself first (the build tree
// and an installed prefix alike), then each XDG_DATA_DIRS entry.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/DataDir.h"

namespace {

namespace fs = std::filesystem;

class DataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_DATA_DIRS")) saved_ = old, hadOld_ = true;
    root_ = fs::path(::testing::TempDir()) / ("datadir-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "second" / "linefront");
    std::ofstream(root_ / "second" / "linefront" / "only-in-second.txt") << "x";
  }
  void TearDown() override {
    if (hadOld_) setenv("XDG_DATA_DIRS", saved_.c_str(), 1);
    else unsetenv("XDG_DATA_DIRS");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
  std::string saved_;
  bool hadOld_ = false;
};

TEST_F(DataDir, BesideTheProgramFirstThenEachAbsoluteXdgDataDir) {
  const std::string dirs = "relative/ignored:" + (root_ / "first").string() + "::" + (root_ / "second").string();
  setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
  const auto c = lf::DataDirCandidates();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], (fs::path(lf::ExecutableDir()).parent_path() / "share" / "linefront").string());
  EXPECT_EQ(c[1], (root_ / "first" / "linefront").string());
  EXPECT_EQ(c[2], (root_ / "second" / "linefront").string());

  // The build tree is laid out like a prefix: this test's own data is beside it.
  EXPECT_EQ(lf::FindDataDir("assets"), c[0]);
  EXPECT_TRUE(fs::is_directory(lf::AssetDir()));
  EXPECT_TRUE(fs::is_regular_file(lf::PrivacyPagePath()));
  // What is only in a later folder is found there; what is nowhere names the first folder.
  EXPECT_EQ(lf::FindDataDir("only-in-second.txt"), c[2]);
  EXPECT_EQ(lf::FindDataDir("in-no-folder.txt"), c[0]);
}

TEST_F(DataDir, UnsetXdgDataDirsMeansTheSystemFolders) {
  unsetenv("XDG_DATA_DIRS");
  const auto c = lf::DataDirCandidates();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1], "/usr/local/share/linefront");
  EXPECT_EQ(c[2], "/usr/share/linefront");
}

}  // namespace
