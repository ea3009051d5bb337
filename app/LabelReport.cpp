#include "app/LabelReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/Node.h"
#include "platform/Scene.h"

namespace {

struct Drawn {
  const lf::Node* node;
  lf::UiRect::Rect rect;
  float alpha;          // of the groups above and the item itself
  const lf::Text* text;  // nullptr: an image
  bool dim;
  std::string shown;
};

bool Covers(const lf::UiRect::Rect& outer, const lf::UiRect::Rect& inner) {
  return outer.x <= inner.x + 1 && outer.y <= inner.y + 1 && outer.x + outer.w >= inner.x + inner.w - 1 &&
         outer.y + outer.h >= inner.y + inner.h - 1;
}

bool Overlap(const lf::UiRect::Rect& a, const lf::UiRect::Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool IsAncestor(const lf::Node* a, const lf::Node* n) {
  for (const lf::Node* p = n; p; p = p->Parent())
    if (p == a) return true;
  return false;
}

class LabelReport : public lf::Component {
 public:
  std::string path;

 protected:
  void OnFrame() override {
    // On the wall clock: a software-drawn window may run at a few frames a second.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_report_ < std::chrono::milliseconds(400)) return;
    last_report_ = now;
    std::vector<const lf::Canvas*> canvases;
    Canvases(app().Root(), canvases);
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const lf::Canvas* a, const lf::Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    std::vector<Drawn> drawn;
    for (const lf::Canvas* c : canvases) Walk(c->node(), Alpha(c->node()), false, drawn);
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "screen %s\n", app().CurrentScreen().c_str());
    for (size_t i = 0; i < drawn.size(); ++i) {
      const Drawn& d = drawn[i];
      if (!d.text || d.shown.empty() || d.alpha < 0.95f || d.rect.w <= 0) continue;
      bool hidden = false;
      for (size_t j = i + 1; j < drawn.size() && !hidden; ++j)
        hidden = !drawn[j].text && drawn[j].alpha >= 0.5f && !IsAncestor(drawn[j].node, d.node) &&
                 Covers(drawn[j].rect, d.rect);
      // A label with the same text drawn over it later makes this one its shadow.
      for (size_t j = i + 1; j < drawn.size() && !hidden; ++j)
        hidden = drawn[j].text && drawn[j].shown == d.shown && Overlap(drawn[j].rect, d.rect);
      if (hidden) continue;
      // Only what held still since the last report: a fade or an animation in
      // flight would be caught at another step on the grab.
      const float alphaNow = d.text->color.a * d.alpha;
      seen_.insert(d.text);
      auto [it, fresh] = last_.try_emplace(d.text, alphaNow);
      const bool still = !fresh && std::fabs(it->second - alphaNow) < 0.01f;
      it->second = alphaNow;
      if (!still) continue;
      const lf::Color c = d.text->color;
      std::string one;
      for (char ch : d.shown) one += ch == '\n' ? ' ' : ch;
      std::fprintf(f, "label %.0f %.0f %.0f %.0f %.3f %.3f %.3f %.3f %d %s\n", d.rect.x, d.rect.y, d.rect.w, d.rect.h,
                   c.r, c.g, c.b, c.a * d.alpha, d.dim ? 1 : 0, one.c_str());
    }
    std::fclose(f);
    // Texts gone since (a screen change) must not be matched by a new one at the same address.
    for (auto it = last_.begin(); it != last_.end();) it = seen_.count(it->first) ? std::next(it) : last_.erase(it);
    seen_.clear();
    std::rename(tmp.c_str(), path.c_str());
  }

 private:
  static float Alpha(const lf::Node& n) {
    float a = 1;
    for (const lf::Node* p = n.Parent(); p; p = p->Parent())
      if (auto* g = p->Get<lf::FadeGroup>(); g && g->enabled) a *= g->alpha;
    return a;
  }
  static void Canvases(const lf::Node& n, std::vector<const lf::Canvas*>& out) {
    if (!n.ActiveSelf()) return;
    if (auto* c = n.Get<lf::Canvas>(); c && c->enabled) { out.push_back(c); return; }
    for (auto& ch : n.Children()) Canvases(*ch, out);
  }
  static bool Dimmed(const lf::Node& n) {
    for (const lf::Node* p = &n; p; p = p->Parent())
      if (auto* b = p->Get<lf::Button>(); b && !b->interactable) return true;
    return false;
  }
  void Walk(const lf::Node& n, float alpha, bool dim, std::vector<Drawn>& out) {
    if (!n.ActiveSelf()) return;
    if (auto* g = n.Get<lf::FadeGroup>(); g && g->enabled) alpha *= g->alpha;
    if (alpha <= 0) return;
    dim = dim || Dimmed(n);
    const lf::UiRect* r = n.Get<lf::UiRect>();
    if (r && r->enabled) {
      const lf::UiRect::Rect rect = r->CanvasRect();
      const lf::Image* img = n.Get<lf::Image>();
      const lf::Text* txt = n.Get<lf::Text>();
      const lf::TextField* field = n.Get<lf::TextField>();
      if (img && img->enabled) out.push_back({&n, rect, alpha * img->color.a, nullptr, false, {}});
      if (txt && txt->enabled) {
        std::string shown = field ? field->text : txt->text;
        if (field && field->masked) {
          std::string bullets;
          for (unsigned char ch : shown)
            if ((ch & 0xC0) != 0x80) bullets += '*';
          shown = bullets;
        }
        // A label the game draws faint on purpose counts as dimmed.
        const bool faint = txt->color.a < 0.95f;
        if (txt->color.a < 0.2f) shown.clear();  // faded out (a caption of a hidden button)
        out.push_back({&n, rect, faint ? alpha : alpha * txt->color.a, txt, dim || faint, shown});
      }
    }
    for (auto& ch : n.Children()) Walk(*ch, alpha, dim, out);
  }
  std::chrono::steady_clock::time_point last_report_{};
  std::map<const lf::Text*, float> last_;  // opacity at the last report
  std::set<const lf::Text*> seen_;
};

}  // namespace

void InstallLabelReport(lf::App& app) {
  const char* path = std::getenv("LINEFRONT_LABEL_REPORT");
  if (!path || !*path) return;
  lf::Node* n = app.NewNode("LabelReport");
  n->Add<LabelReport>()->path = path;
  app.KeepAcrossScreens(n);
}
