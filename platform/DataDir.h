// Where the game finds the files it ships with (sprites, sounds, clips, the
// privacy page). Installed, they sit in <prefix>/share/linefront beside
// <prefix>/bin; the build tree is laid out the same way (<build>/share/linefront
// beside <build>/app, <build>/tests, ...), so a program finds its data relative
// to its own executable wherever the tree is moved. When that folder is not
// there, each XDG_DATA_DIRS entry (default /usr/local/share:/usr/share) is
// tried for linefront/. No compiled-in build or source path is ever used.
//
//   const std::string assets = lf::AssetDir();          // <data>/assets
//   const std::string page = lf::PrivacyPagePath();     // <data>/privacy-policy.html
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lf {

// The folder holding the running program (resolved through /proc/self/exe); empty when unknown.
std::string ExecutableDir();

// The folders tried for the game's data, in order: <exe>/../share/linefront, then each absolute
// XDG_DATA_DIRS entry followed by /linefront.
std::vector<std::string> DataDirCandidates();

// The first candidate that holds `entry` (a file or folder name); the first candidate when none does.
std::string FindDataDir(std::string_view entry);

// <data>/assets: the generated sprites, sounds and clips.
std::string AssetDir();

// <data>/privacy-policy.html: the page shown when no privacy address is configured.
std::string PrivacyPagePath();

}  // namespace lf
