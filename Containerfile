# The room server in a container. Build and run:
#   podman build -t linefront-rooms -f Containerfile .
#   podman run -p 7750:7750 linefront-rooms
# The image installs the server's own Debian package, built here from debian/
# alone (the build profile pkg.linefront.server-only: no game, no media
# libraries) with Debian's hardening flags, so it carries exactly the declared
# dependencies. Settings come from /etc/linefront/rooms.conf, the command line
# or LINEFRONT_ROOMS_* variables. tests/packages/container_steps.sh runs these
# steps without a container engine.

# --- build: the server package ---------------------------------------------------------
FROM debian:bookworm AS build
ENV DEBIAN_FRONTEND=noninteractive
WORKDIR /src/linefront
# What building needs, from debian/control alone: a source change does not fetch it again.
COPY debian/control debian/changelog debian/
RUN apt-get update \
 && apt-get install -y --no-install-recommends build-essential debhelper \
 && apt-get build-dep -y --no-install-recommends -o APT::Build-Profiles=pkg.linefront.server-only ./ \
 && rm -rf /var/lib/apt/lists/*
COPY . .
# dpkg-buildpackage applies debian/rules' hardening (bind-now, fortified calls, stack protector, PIE).
RUN dpkg-buildpackage -us -uc -b --build-profiles=pkg.linefront.server-only \
 && mkdir /packages && mv ../linefront-rooms_*.deb /packages/

# --- run: the server package and what it depends on ------------------------------------
FROM debian:bookworm-slim
COPY --from=build /packages/ /tmp/packages/
RUN apt-get update \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      curl systemd-standalone-sysusers /tmp/packages/linefront-rooms_*.deb \
 && rm -rf /var/lib/apt/lists/* /tmp/packages
# nobody (65534): the compose file's secrets are made readable for that id (docs/cluster.md).
USER nobody
# Only the game port. /metrics (it counts hidden rooms) answers on 9750 alone, which is
# not exposed: publish it to a private address only, e.g. -p 127.0.0.1:9750:9750.
EXPOSE 7750
ENV LINEFRONT_ROOMS_LISTEN=0.0.0.0:7750 \
    LINEFRONT_ROOMS_ALLOW_REMOTE=true \
    LINEFRONT_ROOMS_METRICS_LISTEN=0.0.0.0:9750
HEALTHCHECK --interval=10s --timeout=3s --start-period=5s --retries=3 \
  CMD curl -fsS http://127.0.0.1:7750/healthz || exit 1
# SIGTERM (the engine's stop) closes every connection with going-away (1001).
STOPSIGNAL SIGTERM
ENTRYPOINT ["/usr/bin/linefront-rooms", "--config", "/etc/linefront/rooms.conf"]
