// ResourceManager: a cache of sprites looked up by path. The first request for
// a path looks the sprite up in the game's assets; later requests answer from
// the cache, and a path with no sprite is remembered as none. One cache per
// running copy: the component lives on a node kept across screens.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/Component.h"

namespace lf {
class App;
}

namespace Title {

class ResourceManager : public lf::Component {
 public:
  // A sprite is its asset name.
  std::map<std::string, std::optional<std::string>> _loadSpriteList;
  // How a path is looked up (by default: a generated sprite of that name in the asset folder).
  std::function<std::optional<std::string>(const std::string& path)> loader;

  std::optional<std::string> LoadSprite(const std::string& path);

  // The copy's cache, made on first use.
  static ResourceManager& Of(lf::App& app);
};

}  // namespace Title
