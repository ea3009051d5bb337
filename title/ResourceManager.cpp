/*
 * Tells if a sprite name can be used and remembers the answer, found or not, so a missing sprite
 * is looked up and warned about once per name. Of returns the existing instance or makes one that
 * stays across screens.
 */
#include "title/ResourceManager.h"

#include <filesystem>

#include "platform/App.h"
#include "platform/DataDir.h"
#include "platform/Node.h"


namespace Title {

std::optional<std::string> ResourceManager::LoadSprite(const std::string& path) {
  if (auto it = _loadSpriteList.find(path); it != _loadSpriteList.end()) return it->second;
  std::optional<std::string> sprite;
  if (loader) {
    sprite = loader(path);
  } else {
    // Only a plain asset name: no folders, so a path cannot leave the asset folder.
    const bool plain = !path.empty() && path.find('/') == std::string::npos && path.find('\\') == std::string::npos &&
                       path != "." && path != "..";
    std::error_code ec;
    // The name comes without its extension: "cat" looks for cat.png. A file system error lands in
    // ec and counts as missing.
    if (plain && std::filesystem::exists(std::filesystem::path(lf::AssetDir()) / (path + ".png"), ec))
      sprite = path;
  }
  if (!sprite) app().log().Warnf("title", "no sprite at \"{}\"", path);
  _loadSpriteList.emplace(path, sprite);
  return sprite;
}

ResourceManager& ResourceManager::Of(lf::App& app) {
  if (auto* r = app.FindOfType<ResourceManager>()) return *r;
  lf::Node* n = app.NewNode("ResourceManager");
  app.KeepAcrossScreens(n);
  return *n->Add<ResourceManager>();
}

}  // namespace Title
