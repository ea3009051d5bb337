# Shared by the relay benchmarks (sourced): the load generator's cores, and a
# wait for a relay that has just been started.

# The generator runs on the cores from 4 on, with up to 8 threads; the relays
# are pinned below that.
relay_cores=$(nproc)
gen_cores="4-$((relay_cores - 1))"
gen_threads=$((relay_cores - 4 > 8 ? 8 : relay_cores - 4))

relay_wait_port() {  # relay_wait_port PORT: until something listens there (5 s at most)
  local _
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
