// The renderer's handle, the same on the desktop and in the browser: each
// keeps its own GlRenderer::Impl::Init (a window and GL context of SDL's, or
// the page's canvas and WebGL context).
#include "platform/App.h"
#include "platform/media/GlRenderer.h"
#include "platform/media/GlRendererImpl.h"

namespace lf {

std::unique_ptr<GlRenderer> GlRenderer::Create(App& app, const MediaOptions& opts) {
  auto impl = std::make_unique<Impl>(app, app.log());
  if (!impl->Init(opts)) return nullptr;
  return std::unique_ptr<GlRenderer>(new GlRenderer(std::move(impl)));
}

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlRenderer::~GlRenderer() = default;

}  // namespace lf
