# Sourced by scripts that need the local chain: start_devnet [runner options...] starts
# scripts/devnet in the background and returns once it printed its ready line; the
# runner is stopped when the calling script exits.
devnet_pid=
devnet_log=

stop_devnet() {
  if [ -n "$devnet_pid" ]; then
    kill "$devnet_pid" 2>/dev/null || true
    wait "$devnet_pid" 2>/dev/null || true
    devnet_pid=
  fi
  [ -n "$devnet_log" ] && rm -f "$devnet_log"
  devnet_log=
}

start_devnet() {
  devnet_log=$(mktemp -t yemaro-devnet.XXXXXX)
  scripts/devnet "$@" >"$devnet_log" &
  devnet_pid=$!
  trap stop_devnet EXIT
  trap 'stop_devnet; exit 130' INT TERM
  for _ in $(seq 1 600); do
    if grep -q '^ready ' "$devnet_log"; then
      echo "devnet: $(grep -m1 '^ready ' "$devnet_log")" >&2
      return 0
    fi
    if ! kill -0 "$devnet_pid" 2>/dev/null; then
      echo "the devnet stopped before it was ready (is port 8545 taken?)" >&2
      return 1
    fi
    sleep 0.5
  done
  echo "the devnet did not become ready" >&2
  return 1
}
