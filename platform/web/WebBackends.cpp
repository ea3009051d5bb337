#include "platform/web/WebBackends.h"

#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/App.h"
#include "platform/Node.h"
#include "platform/RoomService.h"
#include "platform/Scene.h"
#include "platform/SettingsStore.h"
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

EM_JS(void, lf_web_pointer_push, (int kind, float x, float y), {
  (Module.lfPointer = Module.lfPointer || []).push({kind: kind, x: x, y: y});
});
EM_JS(int, lf_web_pointer_pending, (), { return Module.lfPointer ? Module.lfPointer.length : 0; });

// What the page (and its tests) can see of the game after each frame.
EM_JS(void, lf_web_frame_done, (const char* screen, double stepMs), {
  Module.lfFrames = (Module.lfFrames || 0) + 1;
  if (Module.lfFrames === 1) Module.lfFirstFrameMs = performance.now();  // from navigation start
  Module.lfScreen = UTF8ToString(screen);
  Module.lfStepMs = stepMs;
});

EM_JS(void, lf_web_ready, (const char* screen), {
  Module.lfReady = UTF8ToString(screen);
  if (Module.onLinefrontReady) Module.onLinefrontReady();
});

// This page's address with #room=PASSWORD (a fragment: never sent in a request).
EM_JS(char*, lf_web_invite_link, (const char* password), {
  return allocateUTF8(location.origin + location.pathname + location.search + "#room=" +
                      encodeURIComponent(UTF8ToString(password)));
});
// The password of #room=... in the address the page was opened with ("" when none).
EM_JS(char*, lf_web_invite, (), {
  const hash = location.hash.replace(/^#/, "");
  let room = "";
  try { room = new URLSearchParams(hash).get("room") || ""; } catch (e) { room = ""; }
  return allocateUTF8(room);
});
EM_JS(int, lf_web_copy, (const char* text), {
  const t = UTF8ToString(text);
  Module.lfCopied = t;
  if (navigator.clipboard && navigator.clipboard.writeText) {
    navigator.clipboard.writeText(t).catch(function (e) { console.log("linefront: clipboard refused: " + e.name); });
    return 1;
  }
  const area = document.createElement("textarea");
  area.value = t;
  document.body.appendChild(area);
  area.select();
  const ok = document.execCommand("copy");
  area.remove();
  return ok ? 1 : 0;
});

std::string TakeString(char* p) {
  std::string s = p ? p : "";
  std::free(p);
  return s;
}

// The page opens addresses in a new tab; the bundled privacy page is served beside the game.
class WebBrowser final : public Browser {
 public:
  using Browser::Browser;
  std::string InviteLink(const std::string& password) const override {
    return TakeString(lf_web_invite_link(password.c_str()));
  }
  bool CopyToClipboard(const std::string& text) override { return lf_web_copy(text.c_str()) != 0; }
  std::string TakeInvite() override {
    if (inviteTaken_) return {};
    inviteTaken_ = true;
    return TakeString(lf_web_invite());
  }

 private:
  bool inviteTaken_ = false;

 protected:
  bool Launch(const std::string& url) override {
    lf_web_open_tab(url == BundledPrivacyPage() ? "privacy-policy.html" : url.c_str());
    return true;
  }
};


App* g_stateApp = nullptr;  // the page's one copy, once its first screen is up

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
    // No server from the address: a link must not send the player's rooms elsewhere.
    if (key == "profile" || key == "screen" || key == "matches" || key == "pointer")
      app.args[key] = value;
    else if (key == "no-ads" || key == "bot" || key == "debug-start" || key == "rematch")
      app.args[key] = "1";
  }
}

bool InstallWebBackends(App& app) {
  app.SetBrowser(std::make_unique<WebBrowser>(app.log()));
  app.SetAudio(MakeWebAudio(app.log(), "/assets"));
  app.SetVideo(MakeWebVideo(app.log(), "/assets"));
  NetOptions net;
  char* origin = lf_web_origin_server();
  net.server = origin;
  std::free(origin);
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

void AfterFrame(App& app, double stepMs) {
  lf_web_sync_store();
  lf_web_frame_done(app.CurrentScreen().c_str(), stepMs);
}

void PushPagePointer(int kind, float x, float y) { lf_web_pointer_push(kind, x, y); }
int PagePointerPending() { return lf_web_pointer_pending(); }

void PageReady(App& app) {
  g_stateApp = &app;
  lf_web_ready(app.CurrentScreen().c_str());
}

App* PageApp() { return g_stateApp; }

}  // namespace lf::web

// Where a named node of the screen is on the page, "x y w h" in CSS pixels ("" when it is not there).
extern "C" EMSCRIPTEN_KEEPALIVE const char* lf_web_node_rect(const char* name) {
  static std::string out;
  out.clear();
  lf::App* app = lf::web::g_stateApp;
  lf::Node* n = app && name ? app->Root().Find(name) : nullptr;
  if (n && !n->Get<lf::UiRect>()) n = n->Find("Image");  // a button's face is its Image child
  const lf::UiRect* r = n && n->ActiveInHierarchy() ? n->Get<lf::UiRect>() : nullptr;
  if (!r) return "";
  const lf::UiRect::Rect rc = r->CanvasRect();
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!lf::web::DesignToPage(rc.x, rc.y + rc.h, x0, y0) || !lf::web::DesignToPage(rc.x + rc.w, rc.y, x1, y1)) return "";
  out = std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1 - x0) + " " + std::to_string(y1 - y0);
  return out.c_str();
}
