# The room server in a container. Build and run:
#   podman build -t linefront-rooms -f Containerfile .
#   podman run -p 7750:7750 linefront-rooms
# The image installs the same Debian package scripts/package makes, so it
# carries exactly the declared dependencies; settings come from
# /etc/linefront/rooms.conf, the command line or LINEFRONT_ROOMS_* variables.

# --- build: the packages, from this source tree --------------------------------------
FROM debian:bookworm AS build
WORKDIR /src
COPY . .
RUN bash scripts/deps.sh play \
 && apt-get install -y --no-install-recommends help2man dpkg-dev \
 && cmake -S . -B /build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLINEFRONT_BUILD_TESTS=OFF -DLINEFRONT_BUILD_BENCH=OFF \
 && cmake --build /build \
 && cd /build && cpack -G DEB -B /build/packages

# --- run: the server package and what it depends on ------------------------------------
FROM debian:bookworm-slim
COPY --from=build /build/packages/ /tmp/packages/
RUN apt-get update \
 && apt-get install -y --no-install-recommends curl /tmp/packages/linefront-rooms_*.deb \
 && rm -rf /var/lib/apt/lists/* /tmp/packages
USER nobody
EXPOSE 7750
# In a container the server listens on every address; the port is the one published above.
ENV LINEFRONT_ROOMS_LISTEN=0.0.0.0:7750 \
    LINEFRONT_ROOMS_ALLOW_REMOTE=true
HEALTHCHECK --interval=10s --timeout=3s --start-period=5s --retries=3 \
  CMD curl -fsS http://127.0.0.1:7750/healthz || exit 1
# SIGTERM (the engine's stop) closes every connection with going-away (1001).
STOPSIGNAL SIGTERM
ENTRYPOINT ["/usr/bin/linefront-rooms", "--config", "/etc/linefront/rooms.conf"]
