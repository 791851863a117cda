#!/usr/bin/env bash
# scripts/operate status on the devnet's own node (Chainlink's coordinator, real proofs, the
# runner's bots): healthy as the devnet starts and after a round is drawn; then, one at a
# time, each thing that stalls draws, with its line and a non-zero exit, and healthy again
# once it is undone: on the devnet's game, the game removed as the subscription's consumer
# and a round drawn but not settled (settled with liquidarSorteo); on a second game that no
# oracle answers, a subscription short of BNB, a round left full with its draw not asked
# (asked again with solicitarSorteo: then one request in flight, and the subscription must
# hold two), a balance short of what the game owes, a round open at a price no longer sold,
# and rounds past their deadlines. Also: the game from a deploy file, and a devnet refused
# as bsc.
#   operate_status.sh SOURCE_DIR ANVIL_BIN DEVNET_BIN
set -euo pipefail
top=$1
anvil=$2
devnet=$3
cast=$(ls "$top"/devnet/node_modules/@foundry-rs/cast-linux-*/bin/cast | head -n1)
[ -x "$anvil" ] && [ -x "$cast" ] || { echo "run scripts/setup first" >&2; exit 77; }
[ -x "$devnet" ] || { echo "no devnet runner at $devnet" >&2; exit 1; }
# shellcheck source=round.sh
. "$top/tests/deploy/round.sh"

work=$(mktemp -d -t yemaro-operate.XXXXXX)
node_pid=
cleanup() {
  [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
rpc=http://127.0.0.1:$port
"$devnet" --anvil "$anvil" --port "$port" --no-keychain --block-time 0.5 --bot-delay-ms 200 --scan-ms 200 \
  >"$work/node.out" 2>"$work/node.log" &
node_pid=$!
game=$(runner_ready "$work/node.out" "$node_pid")
game=${game#ready }
[ -n "$game" ] || fail "the devnet did not come up: $(tail -n5 "$work/node.log")"
accounts=$("$cast" rpc --rpc-url "$rpc" eth_accounts)
account() { jq -r ".[$1]" <<<"$accounts" | tr 'A-F' 'a-f'; }
send() { # FROM TO SIGNATURE ARGUMENTS...: a transaction from an unlocked or impersonated account
  sent "$rpc" "$@" || fail "$3 from $1 failed"
}
value() { "$cast" call --rpc-url "$rpc" "$@" | awk '{print $1; exit}'; }
# The round nest 1 basket BASKET of GAME shows.
current_round() { value "$1" 'rondaActual(uint256,uint256)(uint256)' 1 "$2"; }
round_state() { "$cast" call --rpc-url "$rpc" "$1" \
  'estadoRonda(uint256)(uint256,uint256,uint256,bool,uint256,uint256,uint8,uint256)' "$2" | sed -n 7p; }
# wait_state GAME ROUND STATE: until the round is in that state (estadoRonda's number).
wait_state() {
  local deadline=$((SECONDS + 90))
  until [ "$(round_state "$1" "$2")" = "$3" ]; do
    ((SECONDS < deadline)) || fail "round $2 of $1 is in state $(round_state "$1" "$2"), not $3: $(tail -n5 "$work/node.log")"
    kill -0 "$node_pid" 2>/dev/null || fail "the devnet ended: $(tail -n5 "$work/node.log")"
    sleep 0.25
  done
}

# operate ARGUMENTS...: the command on this node; its output in $work/status, its exit
# status in $code.
operate() {
  code=0
  "$top/scripts/operate" status "$@" >"$work/status" 2>"$work/status.err" || code=$?
}
# healthy WHY ARGUMENTS...: draws go on, nothing marked.
healthy() {
  local why=$1
  shift
  operate devnet --rpc-url "$rpc" "$@"
  [ "$code" = 0 ] && ! grep -q 'STALL' "$work/status" && grep -q '^status  *draws go on' "$work/status" \
    || fail "$why: status $code, not healthy: $(cat "$work/status" "$work/status.err")"
}
# stalls WHY LABEL TEXT ARGUMENTS...: draws would stall for one reason only, the line LABEL
# saying STALL and TEXT (an extended regular expression).
stalls() {
  local why=$1 label=$2 text=$3
  shift 3
  operate devnet --rpc-url "$rpc" "$@"
  [ "$code" = 1 ] || fail "$why: status $code, not 1: $(cat "$work/status" "$work/status.err")"
  grep -Eq "^$label +STALL: .*$text" "$work/status" || fail "$why: no '$label … $text' line: $(cat "$work/status")"
  [ "$(grep -c 'STALL:' "$work/status")" = 1 ] || fail "$why: more than the one stall: $(cat "$work/status")"
  grep -q '^status  *draws would stall' "$work/status" || fail "$why: no stalling summary: $(cat "$work/status")"
}
has() { grep -Eq "$1" "$work/status" || fail "no line '$1': $(cat "$work/status")"; }

# A devnet answering chain 56 is not BNB Smart Chain.
operate bsc --rpc-url "$rpc" --game "$game"
[ "$code" = 2 ] && grep -q "is not bsc: its genesis block" "$work/status.err" \
  || fail "status bsc on the devnet: $code, $(cat "$work/status.err")"

healthy "the devnet as it starts" --game "$game"
subscription=$(value "$game" 'subscriptionId()(uint256)')
coordinator=$(value "$game" 'coordinador()(address)' | tr 'A-F' 'a-f')
has "^subscription +$subscription, owner 0x[0-9a-f]{40}, 1 consumers, the game among them: ok"
has '^balance +1000 BNB; 0 in flight and the next need [0-9.]+ BNB'

# A round drawn: the player enters, the bots fill the basket, the oracle's proof answers.
cast_player "$rpc" "$game" "$(account 2)"
drawn=$(current_round "$game" 1)
wait_state "$game" "$drawn" 2
healthy "a round drawn" --game "$game"
has "^rounds +1 to $drawn: 0 open, 0 waiting"
has '^owner credit +0.01 BNB credited to the owner'

# The game no longer a consumer: the subscription's owner removes it, then adds it back.
sub_owner=$("$cast" call --rpc-url "$rpc" "$coordinator" 'getSubscription(uint256)(uint96,uint96,uint64,address,address[])' \
  "$subscription" | sed -n 4p)
"$cast" rpc --rpc-url "$rpc" anvil_impersonateAccount "$sub_owner" >/dev/null
send "$sub_owner" "$coordinator" 'removeConsumer(uint256,address)' "$subscription" "$game"
stalls "no consumer" subscription "the game is not one of them: .*addConsumer" --game "$game"
send "$sub_owner" "$coordinator" 'addConsumer(uint256,address)' "$subscription" "$game"
healthy "the consumer back" --game "$game"

# A round drawn but not settled, written into the game's storage (an answer on this
# coordinator always settles at once): its word stays recorded, so liquidarSorteo pays it
# out, from a balance topped up by the stakes it then holds again.
price=$(value "$game" 'precioNido(uint256)(uint256)' 1)
for index in $(seq 0 40); do
  slot=$("$cast" keccak "$("$cast" abi-encode 'f(uint256,uint256)' "$drawn" "$index")")
  word=$("$cast" storage --rpc-url "$rpc" "$game" "$slot")
  # Its lowest bytes: nest 1, basket 1, Pagada (2), no motivo, the winner's place; then the
  # round's price.
  [[ ${word:56:10} =~ ^..00020101$ ]] && [ "$(big "0x${word:36:20}")" = "$price" ] && break
  slot=
done
[ -n "$slot" ] || fail "no storage slot of round $drawn found"
"$cast" rpc --rpc-url "$rpc" anvil_setStorageAt "$game" "$slot" "${word:0:60}05${word:62}" >/dev/null
[ "$(round_state "$game" "$drawn")" = 5 ] || fail "round $drawn was not made drawn and unsettled"
held=$("$cast" balance --rpc-url "$rpc" "$game")
"$cast" rpc --rpc-url "$rpc" anvil_setBalance "$game" "$(big "$held + 10 * $price")" >/dev/null
stalls "a draw not settled" "round $drawn" "drawn but not paid out: .*liquidarSorteo\\($drawn\\)" --game "$game"
# With the gas the line names.
gas=$(sed -nE "s/^round $drawn .*liquidarSorteo\\($drawn\\), sent with at least ([0-9]+) gas.*/\\1/p" "$work/status")
[ -n "$gas" ] || fail "no gas named for liquidarSorteo: $(grep "^round $drawn" "$work/status")"
send "$(account 4)" "$game" 'liquidarSorteo(uint256)' "$drawn" --gas-limit "$gas"
[ "$(round_state "$game" "$drawn")" = 2 ] || fail "liquidarSorteo did not settle round $drawn"
healthy "the draw settled" --game "$game"

# A second game on a subscription of its own, funded with 0.1 BNB: short of one request.
# No oracle answers it, so a request it makes stays in flight.
operator=$(account 5)
short=$(vrf_subscription "$rpc" "$coordinator" "$operator" 100000000000000000)
key_hash=$("$cast" call --rpc-url "$rpc" "$game" 'keyHash()(bytes32)')
second=$(create "$rpc" "$operator" "$top/devnet/build/YemaroGame.json" \
  "$("$cast" abi-encode 'constructor(address,bytes32,uint256,uint16,uint32)' "$coordinator" "$key_hash" "$short" 3 1500000)")
vrf_add_consumer "$rpc" "$coordinator" "$operator" "$short" "$second"
mkdir "$work/deploy"
jq -n --arg a "$second" '{network: "devnet", chainId: 56, address: $a}' >"$work/deploy/56.json"
stalls "a subscription short of BNB" balance "0.1 BNB; 0 in flight and the next need .*: short, .*fundSubscriptionWithNative" \
  --deploy-dir "$work/deploy"
has "^game +$second,"
send "$operator" "$coordinator" 'fundSubscriptionWithNative(uint256)' "$short" --value 1200000000000000000
healthy "the subscription topped up" --deploy-dir "$work/deploy"

# Ten players fill a basket while the game is no consumer: the coordinator refuses the
# request and the round waits full with its draw not asked.
send "$operator" "$coordinator" 'removeConsumer(uint256,address)' "$short" "$second"
for i in $(seq 0 9); do cast_player "$rpc" "$second" "$(account "$i")" 2; done
unasked=$(current_round "$second" 2)
[ "$(round_state "$second" "$unasked")" = 4 ] || fail "round $unasked is not full with its draw not asked"
send "$operator" "$coordinator" 'addConsumer(uint256,address)' "$short" "$second"
stalls "a draw not asked" "round $unasked" "full with its draw not asked .*solicitarSorteo\\($unasked\\)" --game "$second"
# Asked again: one request in flight, and the subscription must hold it and the next.
send "$(account 4)" "$second" 'solicitarSorteo(uint256)' "$unasked"
[ "$(round_state "$second" "$unasked")" = 1 ] || fail "solicitarSorteo left round $unasked in state $(round_state "$second" "$unasked")"
healthy "the draw asked again" --game "$second"
has '^requests +pendingRequestExists is true; 1 of the game.s rounds have their request at the coordinator$'
read -r need each <<<"$(sed -nE 's/^balance .* 1 in flight and the next need ([0-9.]+) BNB, ([0-9.]+) each .*: ok$/\1 \2/p' "$work/status")"
[ -n "$each" ] && python3 -c "from decimal import Decimal as D; import sys; sys.exit(D('$need') != 2 * D('$each'))" \
  || fail "one request in flight and the next do not need twice one request: $(grep '^balance' "$work/status")"

# An open round's stake held: a balance below what the game owes is short.
cast_player "$rpc" "$second" "$(account 6)"
open_round=$(current_round "$second" 1)
healthy "an open round" --game "$second"
has '^funds +holds 0.11 BNB and owes at least 0.11 BNB: credits 0 \(totalPendiente\) and the stakes of 2 unfinished rounds 0.11: ok'
"$cast" rpc --rpc-url "$rpc" anvil_setBalance "$second" "$(big "11 * $price - 1")" >/dev/null
stalls "a balance short of the stakes" funds "short by 0.000000000000000001 BNB" --game "$second"
"$cast" rpc --rpc-url "$rpc" anvil_setBalance "$second" "$(big "11 * $price")" >/dev/null

# Its nest's price changed: the round still open at the old one is voidable at once.
send "$operator" "$second" 'fijarPrecioNido(uint256,uint256)' 1 "$(big "2 * $price")"
stalls "a price no longer sold" "round $open_round" "open at 0.01 BNB, no longer its nest's price: .*anularRonda\\($open_round\\)" \
  --game "$second"
send "$operator" "$second" 'fijarPrecioNido(uint256,uint256)' 1 "$price"
healthy "the price back" --game "$second"

# Three days on, the draw that never came is voidable; voided, its hashes are free again.
later() { "$cast" rpc --rpc-url "$rpc" evm_increaseTime "$1" >/dev/null; "$cast" rpc --rpc-url "$rpc" evm_mine >/dev/null; }
later $((3 * 24 * 3600 + 60))
stalls "a draw past its deadline" "round $unasked" "has had no answer within 3 days .*anularRonda\\($unasked\\)" --game "$second"
send "$(account 4)" "$second" 'anularRonda(uint256)' "$unasked"
healthy "the late draw voided" --game "$second"
# Its request is still with the coordinator, whose answer would be billed: still in flight.
has '^requests +pendingRequestExists is true; 1 of the game.s rounds have their request at the coordinator \(1 of them voided'
has '^balance +.* 1 in flight and the next need'
# Seven days after its first entry, the round that never filled is voidable too.
later $((4 * 24 * 3600))
stalls "a round past its deadline" "round $open_round" "did not fill within 7 days .*anularRonda\\($open_round\\)" \
  --game "$second"
echo "operate status passed"
