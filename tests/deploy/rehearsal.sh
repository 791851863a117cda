#!/usr/bin/env bash
# Rehearses the operator's deploy on a local node that calls itself BNB Smart Chain testnet
# (chain 97): Chainlink's VRFCoordinatorV2_5 with the devnet's proving key and a subscription
# paid in BNB, a throwaway keystore, a funded deployer, scripts/deploy bsc-testnet on that
# coordinator, the deploy file checked against the chain, the game added as the
# subscription's consumer and one round played on it with the devnet runner's bots and its
# oracle's proofs. Also the refusals an operator must get before anything is sent: a node of
# another chain, a wrong password, an artefact whose constructor does not take the
# coordinator settings (tests/deploy/refusals.sh has the rest). The node stands in for the
# testnet with --local-rehearsal (its genesis block is anvil's). Then the testnet preset
# configured from the deploy file it wrote. With a client tree, the player who is not a bot
# is the testnet client built in that tree (its round player only); else an account
# entering through cast.
#   rehearsal.sh SOURCE_DIR ANVIL_BIN DEVNET_BIN [CLIENT_TREE]
set -euo pipefail
top=$1
anvil=$2
devnet=$3
client_tree=${4:-}
cast=$(ls "$top"/devnet/node_modules/@foundry-rs/cast-linux-*/bin/cast | head -n1)
[ -x "$anvil" ] && [ -x "$cast" ] || { echo "run scripts/setup first" >&2; exit 77; }
[ -x "$devnet" ] || { echo "no devnet runner at $devnet" >&2; exit 1; }
# shellcheck source=round.sh
. "$top/tests/deploy/round.sh"

work=$(mktemp -d -t yemaro-deploy.XXXXXX)
anvil_pid=
cleanup() {
  round_stop_runner
  [ -n "$anvil_pid" ] && kill "$anvil_pid" 2>/dev/null && wait "$anvil_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Blocks every half second, as the coordinator's confirmations need blocks to pass.
block_time=0.5
start_anvil 97 --block-time "$block_time"

# The game contract's own artefact, as an operator deploys it.
game=$top/devnet/build/YemaroGame.json

throwaway_deployer "$rpc"

# The VRF service's side, from anvil's unlocked accounts: Chainlink's coordinator and a
# subscription paying for the draws; the player is another of those accounts.
accounts=$("$cast" rpc --rpc-url "$rpc" eth_accounts)
vrf_owner=$(jq -r '.[1]' <<<"$accounts")
player_account=$(jq -r '.[2]' <<<"$accounts")
vrf_coordinator_deploy "$rpc" "$vrf_owner" "$devnet"
subscription=$(vrf_subscription "$rpc" "$coordinator" "$vrf_owner" 100000000000000000000)

cat >"$work/settings.json" <<JSON
{
  "coordinator": "$coordinator",
  "keyHash": "$key_hash",
  "subscriptionId": "$subscription",
  "requestConfirmations": 3,
  "callbackGasLimit": 2000000
}
JSON

deploy() {
  YEMARO_DEPLOY_PASSWORD=$password "$top/scripts/deploy" "$@" </dev/null >"$work/out" 2>"$work/err"
}
common=(--rpc-url "$rpc" --keystore "$keystore" --settings "$work/settings.json" --local-rehearsal --yes)

# Refusals: nothing written, nothing sent.
nonce_before=$("$cast" nonce --rpc-url "$rpc" "$deployer")
deploy bsc "${common[@]}" --artefact "$game" --out-dir "$work/out-bsc" \
  && fail "deployed as bsc on a chain-97 node"
grep -q "serves chain 97" "$work/err" || fail "no chain refusal: $(cat "$work/err")"
jq '.abi |= map(if .type == "constructor" then .inputs = [{name: "o", type: "address", internalType: "address"}] else . end)' \
  "$game" >"$work/OldConstructor.json"
deploy bsc-testnet "${common[@]}" --artefact "$work/OldConstructor.json" --out-dir "$work/out-old" \
  && fail "deployed an artefact with another constructor"
grep -q "constructor takes (address)" "$work/err" || fail "no constructor refusal: $(cat "$work/err")"
YEMARO_DEPLOY_PASSWORD=wrong "$top/scripts/deploy" bsc-testnet "${common[@]}" --artefact "$game" \
  --out-dir "$work/out-wrong" </dev/null >/dev/null 2>&1 && fail "deployed with a wrong password"
[ "$("$cast" nonce --rpc-url "$rpc" "$deployer")" = "$nonce_before" ] || fail "a refused deploy sent a transaction"
for d in out-bsc out-old out-wrong; do [ ! -e "$work/$d" ] || fail "a refused deploy wrote $d"; done

# The rehearsal itself; the confirmations option overrides the settings file.
deploy bsc-testnet "${common[@]}" --confirmations 5 --artefact "$game" --out-dir "$work/deploy" \
  || fail "deploy failed: $(cat "$work/err")"
grep -qF "$password" "$work/out" "$work/err" && fail "the password was printed"
file=$work/deploy/97.json
[ -f "$file" ] || fail "no deploy/97.json"
address=$(jq -r .address "$file")
[ "$(tail -n1 "$work/out")" = "$address" ] || fail "the command does not print the address"
[ "$("$cast" code --rpc-url "$rpc" "$address")" != 0x ] || fail "no code at $address"
receipt=$("$cast" receipt --rpc-url "$rpc" --json "$(jq -r .transactionHash "$file")")
[ "$(jq -r .contractAddress <<<"$receipt")" = "$address" ] || fail "the transaction did not create $address"
[ "$(( $(jq -r .blockNumber <<<"$receipt") ))" = "$(jq -r .firstBlock "$file")" ] || fail "first block"
expect() { # jq path, value
  local got
  got=$(jq -r "$1" "$file")
  [ "$got" = "$2" ] || fail "$1 is $got, expected $2"
}
expect .network bsc-testnet
expect .chainId 97
expect .deployer "$deployer"
expect .owner "$deployer"
expect .coordinator.address "$coordinator"
expect .coordinator.keyHash "$key_hash"
expect .coordinator.subscriptionId "$subscription"
expect .coordinator.requestConfirmations 5
expect .coordinator.callbackGasLimit 2000000
expect '.pricesWei | join(",")' 10000000000000000,20000000000000000,30000000000000000
# What the contract itself holds, not only what the command wrote down.
[ "$("$cast" call --rpc-url "$rpc" "$address" 'requestConfirmations()(uint16)')" = 5 ] || fail "confirmations on chain"

# The testnet build takes the contract and its first block from the deploy file. With a
# client tree, the client is built there and plays: only the round player (the program's
# code and the end-to-end round driver, not the devnet runner nor any test), in the build
# type of the test tree and with the compiler cache's paths taken relative to the checkout,
# as scripts/test builds the test tree, so the cache serves every file the chain's settings
# do not change.
tree=${client_tree:-$work/build}
client_options=()
[ -z "$client_tree" ] || client_options=(-DYEMARO_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake -S "$top" --preset testnet -B "$tree" -DYEMARO_DEPLOY_DIR="$work/deploy" -DYEMARO_GAME_CONTRACT_ADDRESS= \
  -DYEMARO_GAME_FIRST_BLOCK= "${client_options[@]}" >"$work/configure.log" \
  || fail "the testnet preset does not configure from the deploy file: $(tail -n5 "$work/configure.log")"
settings=$tree/generated/BuildSettings.h
grep -qF "gameContractAddress = \"$address\";" "$settings" || fail "BuildSettings.h has another contract"
grep -qF "gameFirstBlock = $(jq -r .firstBlock "$file");" "$settings" || fail "BuildSettings.h has another first block"
grep -qF "chainId = 97;" "$settings" || fail "the testnet build is not for chain 97"
grep -qF 'network = "bsc-testnet";' "$settings" || fail "the testnet build keeps its wallet under another network's names"

# A round on what was deployed, the coordinator answering after those confirmations.
vrf_add_consumer "$rpc" "$coordinator" "$vrf_owner" "$subscription" "$address"
if [ -n "$client_tree" ]; then
  built=$SECONDS
  compiles=$(ninja -C "$tree" -t commands round_player | grep -c -- ' -c ' || true)
  CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1 CCACHE_STATSLOG=$work/ccache.log \
    nice -n 5 cmake --build "$tree" --target round_player >"$work/build.log" 2>&1 \
    || fail "the testnet client did not build: $(grep -m5 -E 'error|FAILED' "$work/build.log")"
  echo "testnet client built in $((SECONDS - built)) s: $compiles compilations," \
    "$(grep -c '^cache_miss' "$work/ccache.log" 2>/dev/null || true) of them not in the compiler cache"
  service=Yemaro_2_5_rehearsal_$$
  round_runner_options=(--keychain-service "$service" --keychain-poll-ms 200)
  play_round "$rpc" "$address" "$coordinator" "$deployer" "$devnet" "$block_time" 5 \
    client_player "$tree/tests/e2e/round_player" "$rpc" "$service"
else
  play_round "$rpc" "$address" "$coordinator" "$deployer" "$devnet" "$block_time" 5 \
    cast_player "$rpc" "$address" "$player_account"
fi
echo "rehearsal passed: $address at block $(jq -r .firstBlock "$file")"
