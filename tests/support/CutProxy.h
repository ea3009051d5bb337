// CutProxy: a TCP proxy on a loopback port of its own in front of a server,
// on a thread of its own, that can cut every connection through it (a reset)
// and keep the link dark (each new connection reset at once) until Light().
//
//   CutProxy p(serverPort);  client connects to p.Port();  p.Cut(); ...; p.Light();
#pragma once

#include <cstdint>
#include <memory>

namespace lf::test {

class CutProxy {
 public:
  explicit CutProxy(uint16_t target);
  ~CutProxy();
  CutProxy(const CutProxy&) = delete;
  CutProxy& operator=(const CutProxy&) = delete;

  uint16_t Port() const;
  // Resets every connection through it; with dark, every new one too until Light().
  void Cut(bool dark = true);
  void Light();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lf::test
