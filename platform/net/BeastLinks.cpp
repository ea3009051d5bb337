// The desktop's links: Beast WebSockets (plain or TLS) on one io_context that
// the client's Poll() runs, and the room server this copy may host itself.
#include <optional>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/Log.h"
#include "platform/net/Link.h"
#include "platform/net/WsLink.h"
#include "server/RoomServer.h"

namespace lf::netdetail {

namespace {

constexpr const char* kTag = "net";

class BeastLinks final : public LinkFactory {
 public:
  explicit BeastLinks(Log& log) : log_(log) {}

  std::shared_ptr<Link> Make(LinkOwner* owner, const ServerUrl& url, const NetOptions& opts) override {
    if (url.tls) {
      if (!tls_) {
        tls_.emplace(net::ssl::context::tls_client);
        boost::system::error_code ec;
        tls_->set_default_verify_paths(ec);
        if (!opts.caFile.empty()) {
          tls_->load_verify_file(opts.caFile, ec);
          if (ec) log_.Errorf(kTag, "TLS roots {}: {}", opts.caFile, ec.message());
        }
        tls_->set_verify_mode(net::ssl::verify_peer);
      }
      return std::make_shared<WsLink<net::ssl::stream<tcp::socket>>>(ioc_, owner, url, opts, ioc_, *tls_);
    }
    return std::make_shared<WsLink<tcp::socket>>(ioc_, owner, url, opts, ioc_);
  }

  void Poll() override {
    if (ioc_.stopped()) ioc_.restart();
    ioc_.poll();
  }

  bool HostLocally(const ServerUrl& url) override {
    if (embedded_) return true;
    rooms::ServerOptions so;
    so.listen = url.host + ":" + std::to_string(url.port);
    if (url.host.find(':') != std::string::npos) so.listen = "[" + url.host + "]:" + std::to_string(url.port);
    so.threads = 1;
    so.stopGraceMs = 300;  // it stops when this copy exits; the others are told going-away
    so.logger = std::make_shared<spdlog::logger>("rooms-embedded", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    auto server = std::make_unique<rooms::RoomServer>(so);
    std::string error;
    if (!server->Start(error)) {
      // Most likely another copy has just started hosting; connecting again finds it.
      log_.Infof(kTag, "not hosting the room service here: {}", error);
      return false;
    }
    embedded_ = std::move(server);
    return true;
  }

 private:
  Log& log_;
  // Declared so that the hosted server outlives the io_context (and the handlers still queued in it).
  std::unique_ptr<rooms::RoomServer> embedded_;
  std::optional<net::ssl::context> tls_;
  net::io_context ioc_{1};
};

}  // namespace

std::unique_ptr<LinkFactory> MakeLinkFactory(Log& log) { return std::make_unique<BeastLinks>(log); }

}  // namespace lf::netdetail
