# Sourced by the operator's commands (scripts/deploy, scripts/operate): the networks they
# know, the cast they run, the check that a node is the network named, and calls to it. The
# caller sets $top (the checkout) and defines die MESSAGE (stops with a non-zero status)
# and say MESSAGE (one line to standard error).

# Block 0 of each public chain: a node may answer any chain id, but not another chain's
# genesis block.
bsc_genesis=0x0d21840abff46b96c84b2ac9e10e4f5cdaeb5693cb665db62a2f3b02d2d57b5b
bsc_testnet_genesis=0x6d3c66c5357ec91d5c43af47e234a939b22557cbb552dc45bebbceeed90fbe34

# cast and jq, from the devnet's npm tools (pinned in devnet/package-lock.json) unless
# YEMARO_CAST_BIN names another cast: sets $cast.
find_tools() {
  local candidate
  cast=${YEMARO_CAST_BIN:-}
  if [ -z "$cast" ]; then
    for candidate in "$top"/devnet/node_modules/@foundry-rs/cast-linux-*/bin/cast; do
      [ -x "$candidate" ] && cast=$candidate && break
    done
  fi
  [ -n "$cast" ] && [ -x "$cast" ] || die "cast not found; run scripts/setup"
  command -v jq >/dev/null || die "jq not found; run scripts/setup"
  command -v node >/dev/null || die "node not found; run scripts/setup"
}

# network_select NETWORK: what the name stands for. Sets $chain, $rpc (the default node),
# $deploy_dir (where its deploy file lives), $genesis (empty for the devnet) and $published
# (the coordinator operator's published settings, empty for the devnet). Fails for a name
# it does not know.
network_select() {
  published=
  case "$1" in
    devnet) chain=56; rpc=http://127.0.0.1:8545; deploy_dir=$top/deploy/devnet; genesis= ;;
    bsc-testnet) chain=97; rpc=https://data-seed-prebsc-1-s1.bnbchain.org:8545; deploy_dir=$top/deploy
                 genesis=$bsc_testnet_genesis; published=$top/deploy/settings/97.json ;;
    bsc) chain=56; rpc=https://bsc-dataseed.bnbchain.org; deploy_dir=$top/deploy
         genesis=$bsc_genesis; published=$top/deploy/settings/56.json ;;
    *) return 1 ;;
  esac
}
network_names="devnet, bsc-testnet or bsc"

# Whether a node URL names this machine: http(s) or ws(s) to 127.0.0.0/8, localhost or
# [::1], whatever user or port it carries.
is_loopback_url() {
  local authority host octet
  [[ $1 =~ ^(https?|wss?)://([^/?#]*)([/?#].*)?$ ]] || return 1
  authority=${BASH_REMATCH[2]}
  authority=${authority##*@}
  if [[ $authority =~ ^(\[[^]]*\])(:[0-9]+)?$ ]] || [[ $authority =~ ^([^:]*)(:[0-9]+)?$ ]]; then
    host=${BASH_REMATCH[1],,}
  else
    return 1
  fi
  case "$host" in localhost|'[::1]') return 0 ;; esac
  [[ $host =~ ^127\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$ ]] || return 1
  for octet in "${BASH_REMATCH[@]:1}"; do ((10#$octet <= 255)) || return 1; done
}

# check_node NETWORK LOCAL_REHEARSAL: the node at $rpc must serve the chain the network
# names: a command meant for the testnet must not reach the main chain, nor one meant for
# the main chain a devnet answering chain 56. With LOCAL_REHEARSAL non-empty a node on this
# machine stands in for a public chain (its genesis block is not checked); it is refused for
# any other node.
check_node() {
  local network=$1 rehearsal=$2 node_chain node_genesis
  if [ -n "$rehearsal" ] && ! is_loopback_url "$rpc"; then
    die "--local-rehearsal is for a node on this machine (127.0.0.0/8, localhost, [::1]), not $rpc"
  fi
  node_chain=$("$cast" chain-id --rpc-url "$rpc") || die "no answer from $rpc"
  [ "$node_chain" = "$chain" ] || die "the node at $rpc serves chain $node_chain, not $network ($chain)"
  node_genesis=$("$cast" block 0 --field hash --rpc-url "$rpc") || die "the node at $rpc does not give its genesis block"
  node_genesis=${node_genesis,,}
  if [ -n "$genesis" ] && [ "$node_genesis" != "$genesis" ]; then
    [ -n "$rehearsal" ] \
      || die "the node at $rpc answers chain $chain but is not $network: its genesis block is $node_genesis, not $genesis"
    say "local rehearsal: the node at $rpc stands in for $network (genesis block $node_genesis, not $genesis)"
  elif [ -z "$genesis" ] && { [ "$node_genesis" = "$bsc_genesis" ] || [ "$node_genesis" = "$bsc_testnet_genesis" ]; }; then
    die "the node at $rpc is a public BNB Smart Chain (genesis block $node_genesis), not a devnet"
  fi
}

# call ADDRESS SIGNATURE [ARGUMENTS...]: a read of a contract through $rpc, at block
# $call_block when it is set (one block for a whole picture), quiet on failure.
call() {
  "$cast" call --rpc-url "$rpc" ${call_block:+--block "$call_block"} "$@" 2>/dev/null
}

# call_values ADDRESS SIGNATURE [ARGUMENTS...]: the same read, one returned value a line:
# numbers in decimal without cast's "[1e18]" note, hexadecimal in lower case, an array as
# "[a, b]". Not through JSON: jq 1.6 reads numbers as doubles, and wei outgrow them.
call_values() {
  local out
  out=$(call "$@") || return 1
  sed -E 's/ \[[^]]*\]$//' <<<"$out" | tr 'A-F' 'a-f'
}
