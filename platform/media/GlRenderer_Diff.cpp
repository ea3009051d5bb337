// Where two frames differ: the rectangles a frame must draw again, found by
// matching the items of two records (GlRenderer_Passes.cpp draws them).
#include <algorithm>
#include <cstdint>

#include "platform/App.h"
#include "platform/media/GlRendererImpl.h"

namespace lf {

namespace {
// Pixels two rectangles' box may add and still be drawn as one.
constexpr int64_t kMergeSlack = 32 * 32;
}  // namespace

void RectSet::Add(PixelRect r, const PixelRect& bounds) {
  r.x0 = std::max(r.x0, bounds.x0);
  r.y0 = std::max(r.y0, bounds.y0);
  r.x1 = std::min(r.x1, bounds.x1);
  r.y1 = std::min(r.y1, bounds.y1);
  if (r.Empty()) return;
  auto join = [](const PixelRect& a, const PixelRect& b) {
    return PixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
  };
  // Two become one where their box costs little more than both (overlaps are
  // drawn twice otherwise); when the set is full, where it grows least.
  for (;;) {
    int hit = -1;
    for (int i = 0; i < n_ && hit < 0; ++i)
      if (join(r_[i], r).Area() <= r_[i].Area() + r.Area() + kMergeSlack) hit = i;
    if (hit < 0 && n_ == kMax) {
      int64_t best = 0;
      for (int i = 0; i < n_; ++i) {
        const int64_t growth = join(r_[i], r).Area() - r_[i].Area() - r.Area();
        if (hit < 0 || growth < best) { hit = i; best = growth; }
      }
    }
    if (hit < 0) break;
    r = join(r_[hit], r);
    r_[hit] = r_[--n_];
  }
  r_[n_++] = r;
}

void RectSet::Subtract(const PixelRect& o) {
  PixelRect left[kMax * 4];
  int n = 0;
  bool cut = false;
  for (int i = 0; i < n_; ++i) {
    const PixelRect& r = r_[i];
    if (o.Empty() || o.x0 >= r.x1 || o.x1 <= r.x0 || o.y0 >= r.y1 || o.y1 <= r.y0) {
      left[n++] = r;
      continue;
    }
    cut = true;
    const int y0 = std::max(r.y0, o.y0), y1 = std::min(r.y1, o.y1);
    if (o.y0 > r.y0) left[n++] = PixelRect{r.x0, r.y0, r.x1, o.y0};
    if (o.y1 < r.y1) left[n++] = PixelRect{r.x0, o.y1, r.x1, r.y1};
    if (o.x0 > r.x0) left[n++] = PixelRect{r.x0, y0, o.x0, y1};
    if (o.x1 < r.x1) left[n++] = PixelRect{o.x1, y0, r.x1, y1};
  }
  if (!cut) return;
  const PixelRect all{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  Clear();
  for (int i = 0; i < n; ++i) Add(left[i], all);
}

int64_t RectSet::Area() const {
  int64_t a = 0;
  for (int i = 0; i < n_; ++i) a += r_[i].Area();
  return a;
}

QuadList::Box GlRenderer::Impl::DesignBox(const PixelRect& r) const {
  const float sx = App::kDesignWidth / vpW, sy = App::kDesignHeight / vpH;
  return QuadList::Box{(r.x0 - 1) * sx, (r.y0 - 1) * sy, (r.x1 + 1) * sx, (r.y1 + 1) * sy};
}

void GlRenderer::Impl::AddQuads(const QuadList& list, size_t from, size_t to, RectSet& out) const {
  const PixelRect vp = ViewportRect();
  const float sx = vpW / App::kDesignWidth, sy = vpH / App::kDesignHeight;
  to = std::min(to, list.Quads());
  for (size_t q = from; q < to; ++q) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (size_t v = q * 4; v < q * 4 + 4; ++v) {
      const SpriteVertex& p = list.verts[v];
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    if (!(x0 <= x1 && y0 <= y1)) {  // not finite: all of it
      out.Add(vp, vp);
      continue;
    }
    // Whole pixels and one more: a quad covers the pixels whose centres it holds.
    auto px = [](double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); };
    out.Add(PixelRect{px(std::floor(x0 * sx) - 1), px(std::floor(y0 * sy) - 1), px(std::ceil(x1 * sx) + 1),
                      px(std::ceil(y1 * sy) + 1)},
            vp);
  }
}

namespace {

// A still opaque quad drawn over changed items: what changes under it does
// not show. i and j are its places in the old and the new drawing order.
struct Occluder {
  PixelRect inner;
  size_t i, j;
};
constexpr int kMaxOccluders = 4;

}  // namespace

void GlRenderer::Impl::DiffWorld(const FrameRecord& was, const FrameRecord& now, RectSet& out) const {
  const float sx = vpW / App::kDesignWidth, sy = vpH / App::kDesignHeight;
  auto same = [&](const ItemSpan& a, const ItemSpan& b) {
    return a.texture == b.texture && a.quadCount == b.quadCount &&
           (a.quadCount == 0 || std::memcmp(&was.world.verts[a.firstQuad * 4], &now.world.verts[b.firstQuad * 4],
                                            a.quadCount * 4 * sizeof(SpriteVertex)) == 0);
  };
  Occluder occluders[kMaxOccluders];
  int nOccluders = 0;
  changedItems.clear();
  auto changed = [&](const FrameRecord& r, size_t item) {
    changedItems.push_back(ChangedItem{&r, static_cast<uint32_t>(item)});
  };
  auto still = [&](size_t i, size_t j) {
    const ItemSpan& s = now.items[j];
    if (!s.opaque || s.quadCount != 1) return;
    const PixelRect inner = InnerPixels(&now.world.verts[s.firstQuad * 4], sx, sy);
    if (inner.Empty()) return;
    // The largest few are kept.
    int slot = nOccluders < kMaxOccluders ? nOccluders++ : -1;
    if (slot < 0) {
      for (int k = 0; k < kMaxOccluders; ++k)
        if (occluders[k].inner.Area() < inner.Area() && (slot < 0 || occluders[k].inner.Area() < occluders[slot].inner.Area()))
          slot = k;
      if (slot < 0) return;
    }
    occluders[slot] = Occluder{inner, i, j};
  };
  // Items are matched in drawing order by what drew them; an unmatched one
  // (added, gone or moved in the order) changes the pixels under it, as does a
  // matched one whose quads changed. Everywhere else the same quads are drawn
  // in the same order.
  constexpr size_t kLookAhead = 32;
  const std::vector<ItemSpan>& a = was.items;
  const std::vector<ItemSpan>& b = now.items;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].key == b[j].key) {
      if (!same(a[i], b[j])) {
        changed(was, i);
        changed(now, j);
      } else {
        still(i, j);
      }
      ++i;
      ++j;
      continue;
    }
    size_t k = j + 1;
    const size_t end = std::min(b.size(), j + kLookAhead);
    while (k < end && b[k].key != a[i].key) ++k;
    if (k < end) {
      for (; j < k; ++j) changed(now, j);  // new before a[i]
    } else {
      changed(was, i++);  // gone
    }
  }
  for (; i < a.size(); ++i) changed(was, i);
  for (; j < b.size(); ++j) changed(now, j);

  // Each changed quad's pixels, less those a still opaque quad drawn later in
  // both frames covers.
  const PixelRect vp = ViewportRect();
  RectSet pieces;
  for (const ChangedItem& c : changedItems) {
    const ItemSpan& s = c.record->items[c.item];
    pieces.Clear();
    AddQuads(c.record->world, s.firstQuad, s.firstQuad + s.quadCount, pieces);
    const bool old = c.record == &was;
    for (int k = 0; k < nOccluders; ++k) {
      const Occluder& o = occluders[k];
      if ((old ? o.i : o.j) <= c.item) continue;
      pieces.Subtract(o.inner);
    }
    out.AddAll(pieces, vp);
  }
}

bool GlRenderer::Impl::ChangesKnownSince(const FrameRecord& holds) const {
  return rec.uiTextures - holds.uiTextures <= GpuState::kChanges;
}

void GlRenderer::Impl::DiffUi(const FrameRecord& holds, const FrameRecord& now, RectSet& out) const {
  const QuadList& was = holds.ui;
  const QuadList& is = now.ui;
  const size_t head = is.CommonPrefix(was);
  const size_t na = was.Quads(), nb = is.Quads();
  const size_t tail = is.CommonSuffix(was, std::min(na, nb) - std::min({head, na, nb}));
  AddQuads(was, head, na - tail, out);
  AddQuads(is, head, nb - tail, out);
  // A texture whose pixels changed since (a label rendered again, a video
  // frame, a freed name given to new pixels): wherever it showed and shows.
  if (now.uiTextures == holds.uiTextures) return;
  for (const QuadList* list : {&was, &is})
    for (const QuadList::Run& run : list->runs)
      for (uint64_t k = holds.uiTextures; k < now.uiTextures; ++k)
        if (gpu->changed[k % GpuState::kChanges] == run.texture) {
          AddQuads(*list, static_cast<size_t>(run.firstQuad), static_cast<size_t>(run.firstQuad + run.quadCount), out);
          break;
        }
}

}  // namespace lf
