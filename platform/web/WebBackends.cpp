#include "platform/web/WebBackends.h"

#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/App.h"
#include "platform/Log.h"
#include "platform/net/NetRoomService.h"
#include "platform/media/GlRenderer.h"
#include "platform/media/MediaBackends.h"

// A page starts no processes: the desktop's opener (posix_spawnp) is never
// reached here, since WebBrowser opens tabs instead; this keeps the shared
// Browser code linking.
extern "C" int posix_spawnp(int*, const char*, const void*, const void*, char* const[], char* const[]) {
  return 38;  // ENOSYS
}

namespace lf::web {

namespace {

// "key=value\n" lines of the page address's query (values decoded).
EM_JS(char*, lf_web_page_query, (), {
  const nl = String.fromCharCode(10);
  let out = "";
  new URLSearchParams(location.search).forEach(function (v, k) { out += k + "=" + v.split(nl).join(" ") + nl; });
  return allocateUTF8(out);
});

// The server the page came from: ws://HOST:PORT/ (wss:// under https).
EM_JS(char*, lf_web_origin_server, (), {
  return allocateUTF8((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/");
});

EM_JS(void, lf_web_open_tab, (const char* url), {
  // A new tab with no way back to this page.
  window.open(UTF8ToString(url), "_blank", "noopener,noreferrer");
});

EM_JS(void, lf_web_sync_store, (), {
  if (!Module.lfDirty || Module.lfSyncing) return;
  Module.lfDirty = false;
  Module.lfSyncing = true;
  FS.syncfs(false, (err) => {
    Module.lfSyncing = false;
    if (err) { Module.lfDirty = true; console.error("linefront: settings could not be saved to IndexedDB", err); }
    else Module.lfSaved = (Module.lfSaved || 0) + 1;
  });
});

// What the page (and its tests) can see of the game after each frame.
EM_JS(void, lf_web_frame_done, (const char* screen), {
  Module.lfFrames = (Module.lfFrames || 0) + 1;
  Module.lfScreen = UTF8ToString(screen);
});

EM_JS(void, lf_web_ready, (const char* screen), {
  Module.lfReady = UTF8ToString(screen);
  if (Module.onLinefrontReady) Module.onLinefrontReady();
});

// The page opens addresses in a new tab; the bundled privacy page is served beside the game.
class WebBrowser final : public Browser {
 public:
  using Browser::Browser;

 protected:
  bool Launch(const std::string& url) override {
    lf_web_open_tab(url == BundledPrivacyPage() ? "privacy-policy.html" : url.c_str());
    return true;
  }
};

// Clips are not played in this build: a clip that cannot be opened is skipped, as a missing file is.
class NoVideo final : public VideoBackend {
 public:
  std::unique_ptr<VideoStream> Open(const std::string& path, std::string& error) override {
    error = "no video decoder in this build (" + path + ")";
    return nullptr;
  }
};

}  // namespace

void ReadPageArguments(App& app) {
  char* q = lf_web_page_query();
  const std::string text = q ? q : "";
  std::free(q);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const std::string line = text.substr(pos, nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // Only these come from the address; the rest of app.args stays the program's own.
    if (key == "profile" || key == "server" || key == "screen") app.args[key] = value;
    else if (key == "no-ads") app.args["no-ads"] = "1";
  }
}

bool InstallWebBackends(App& app) {
  app.SetBrowser(std::make_unique<WebBrowser>(app.log()));
  app.SetAudio(std::make_unique<NullAudio>());
  app.SetVideo(std::make_unique<NoVideo>());
  NetOptions net;
  if (app.args.count("server")) {
    net.server = app.args["server"];
  } else {
    char* origin = lf_web_origin_server();
    net.server = origin;
    std::free(origin);
  }
  net.hostWhenRefused = false;
  ServerUrl parsed;
  if (!ParseServerUrl(net.server, parsed)) {
    app.log().Errorf("net", "server address {} is not ws://HOST:PORT or wss://HOST:PORT", net.server);
  }
  app.log().Infof("net", "room service: {}", net.server);
  app.SetRoomService(MakeNetRoomService(net, app.log()));
  MediaOptions mo;
  mo.assetDir = "/assets";
  auto renderer = GlRenderer::Create(app, mo);
  if (!renderer) return false;
  app.SetRenderer(std::move(renderer));
  return true;
}

void AfterFrame(App& app) {
  lf_web_sync_store();
  lf_web_frame_done(app.CurrentScreen().c_str());
}

void PageReady(App& app) { lf_web_ready(app.CurrentScreen().c_str()); }

}  // namespace lf::web
