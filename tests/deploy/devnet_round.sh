#!/usr/bin/env bash
# The operator's deploy command on the devnet: the runner's own node (chain 56, with
# Chainlink's coordinator and the devnet's proving key), scripts/deploy devnet with a throwaway keystore and a subscription of
# its own, the deploy file checked, the new game added as the subscription's consumer and
# one round played on it by a second runner attached to that node.
#   devnet_round.sh SOURCE_DIR ANVIL_BIN DEVNET_BIN
set -euo pipefail
top=$1
anvil=$2
devnet=$3
cast=$(ls "$top"/devnet/node_modules/@foundry-rs/cast-linux-*/bin/cast | head -n1)
[ -x "$anvil" ] && [ -x "$cast" ] || { echo "run scripts/setup first" >&2; exit 77; }
[ -x "$devnet" ] || { echo "no devnet runner at $devnet" >&2; exit 1; }
# shellcheck source=round.sh
. "$top/tests/deploy/round.sh"

work=$(mktemp -d -t yemaro-deploy-devnet.XXXXXX)
node_pid=
cleanup() {
  round_stop_runner
  [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The devnet as a person starts it, without bots or key chain: its game stays empty.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
rpc=http://127.0.0.1:$port
block_time=0.5
"$devnet" --anvil "$anvil" --port "$port" --no-bots --no-keychain --block-time "$block_time" \
  >"$work/node.out" 2>"$work/node.log" &
node_pid=$!
devnet_game=$(runner_ready "$work/node.out" "$node_pid")
devnet_game=${devnet_game#ready }
[ -n "$devnet_game" ] || fail "the devnet did not come up: $(tail -n5 "$work/node.log")"
[ "$("$cast" chain-id --rpc-url "$rpc")" = 56 ] || fail "the devnet is not chain 56"

# The devnet's coordinator, a subscription of the deployer's own from an unlocked account,
# and the draw settings of the devnet's own game.
coordinator=$("$cast" call --rpc-url "$rpc" "$devnet_game" 'coordinador()(address)')
coordinator=${coordinator,,}
"$cast" call --rpc-url "$rpc" "$coordinator" 'BLOCKHASH_STORE()(address)' >/dev/null \
  || fail "the devnet's coordinator $coordinator is not Chainlink's"
accounts=$("$cast" rpc --rpc-url "$rpc" eth_accounts)
vrf_owner=$(jq -r '.[1]' <<<"$accounts")
player_account=$(jq -r '.[2]' <<<"$accounts")
subscription=$(vrf_subscription "$rpc" "$coordinator" "$vrf_owner" 100000000000000000000)
throwaway_deployer "$rpc"
key_hash=$("$cast" call --rpc-url "$rpc" "$devnet_game" 'keyHash()(bytes32)')
gas_limit=$("$cast" call --rpc-url "$rpc" "$devnet_game" 'callbackGasLimit()(uint32)' | awk '{print $1}')
confirmations=$("$cast" call --rpc-url "$rpc" "$devnet_game" 'requestConfirmations()(uint16)')

# The devnet answers chain 56 too, but is not BNB Smart Chain: scripts/deploy bsc refuses it.
YEMARO_DEPLOY_PASSWORD=$password "$top/scripts/deploy" bsc --rpc-url "$rpc" --keystore "$keystore" \
  --subscription-id "$subscription" --yes --out-dir "$work/bsc" </dev/null >/dev/null 2>"$work/err" \
  && fail "deployed as bsc on the devnet"
grep -q "is not bsc: its genesis block" "$work/err" || fail "no genesis refusal: $(cat "$work/err")"

YEMARO_DEPLOY_PASSWORD=$password "$top/scripts/deploy" devnet --rpc-url "$rpc" --keystore "$keystore" \
  --coordinator "$coordinator" --subscription-id "$subscription" \
  --key-hash "$key_hash" --confirmations "$confirmations" --callback-gas-limit "$gas_limit" \
  --out-dir "$work/deploy" \
  </dev/null >"$work/out" 2>"$work/err" || fail "deploy failed: $(cat "$work/err")"
grep -qF "$password" "$work/out" "$work/err" && fail "the password was printed"
file=$work/deploy/56.json
[ -f "$file" ] || fail "no deploy/devnet/56.json"
address=$(jq -r .address "$file")
[ "$(tail -n1 "$work/out")" = "$address" ] || fail "the command does not print the address"
[ "$address" != "$devnet_game" ] || fail "the deploy reports the devnet's own game"
[ "$("$cast" code --rpc-url "$rpc" "$address")" != 0x ] || fail "no code at $address"
for check in ".network devnet" ".chainId 56" ".owner $deployer" ".coordinator.address $coordinator" \
             ".coordinator.subscriptionId $subscription" ".coordinator.requestConfirmations $confirmations" \
             ".coordinator.keyHash $key_hash" ".coordinator.callbackGasLimit $gas_limit"; do
  read -r path want <<<"$check"
  [ "$(jq -r "$path" "$file")" = "$want" ] || fail "$path is $(jq -r "$path" "$file"), expected $want"
done

vrf_add_consumer "$rpc" "$coordinator" "$vrf_owner" "$subscription" "$address"
play_round "$rpc" "$address" "$coordinator" "$deployer" "$devnet" "$block_time" "$confirmations" \
  cast_player "$rpc" "$address" "$player_account"
echo "devnet deploy and round passed: $address at block $(jq -r .firstBlock "$file")"
