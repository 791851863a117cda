#!/usr/bin/env bash
# What scripts/deploy checks before it sends, on anvil posing as BNB Smart Chain testnet
# (chain 97), then as the main chain (56): the node's genesis block, --local-rehearsal only
# for a node on this machine, the subscription id the published settings leave out, the
# coordinator's code, configuration, proving keys and subscription (on a stub with the
# read side of Chainlink's VRFCoordinatorV2_5, which reaches bounds the published settings
# stop first, and on Chainlink's coordinator itself with the devnet's proving key), a
# coordinator without proving keys (Chainlink's mock), the subscription's BNB for a request
# in flight, the game contract's callback gas floor, and the typed confirmation. Every
# refusal sends nothing and writes nothing; then the name typed on a terminal deploys, the
# summary having named the chain, coordinator, key hash and its lane, subscription, owner and
# cost.
#   refusals.sh SOURCE_DIR ANVIL_BIN DEVNET_BIN
set -euo pipefail
top=$1
anvil=$2
devnet=$3
cast=$(ls "$top"/devnet/node_modules/@foundry-rs/cast-linux-*/bin/cast | head -n1)
[ -x "$anvil" ] && [ -x "$cast" ] && [ -d "$top/devnet/node_modules/solc" ] \
  || { echo "run scripts/setup first" >&2; exit 77; }
[ -x "$devnet" ] || { echo "no devnet runner at $devnet" >&2; exit 1; }
command -v script >/dev/null || { echo "script (util-linux) is needed for the terminal" >&2; exit 77; }
# shellcheck source=round.sh
. "$top/tests/deploy/round.sh"

work=$(mktemp -d -t yemaro-deploy-refusals.XXXXXX)
anvil_pid=
cleanup() {
  [ -n "$anvil_pid" ] && kill "$anvil_pid" 2>/dev/null && wait "$anvil_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Amounts as the operator's commands print them (bnb).
die() { fail "$*"; }
# shellcheck source=../../scripts/lib/wei.sh
. "$top/scripts/lib/wei.sh"

start_anvil 97

game=$top/devnet/build/YemaroGame.json
throwaway_deployer "$rpc"
accounts=$("$cast" rpc --rpc-url "$rpc" eth_accounts)
vrf_owner=$(jq -r '.[1]' <<<"$accounts")
vrf_coordinator_deploy "$rpc" "$vrf_owner" "$devnet"
funded_subscription=$(vrf_subscription "$rpc" "$coordinator" "$vrf_owner" 100000000000000000000)
# 0.1 BNB: short of what one request in flight may take at a 200 gwei lane.
short_subscription=$(vrf_subscription "$rpc" "$coordinator" "$vrf_owner" 100000000000000000)

# The stub: minimum 5 confirmations, at most 2 000 000 gas, the published testnet lane.
lane=$(jq -r .keyHash "$top/deploy/settings/97.json")
stub_code=$(node -e '
  const solc = require(process.argv[1] + "/devnet/node_modules/solc");
  const source = require("fs").readFileSync(process.argv[2], "utf8");
  const input = {language: "Solidity", sources: {"CoordinatorStub.sol": {content: source}},
    settings: {evmVersion: "cancun", outputSelection: {"*": {"*": ["evm.bytecode.object"]}}}};
  const out = JSON.parse(solc.compile(JSON.stringify(input)));
  const errors = (out.errors || []).filter((e) => e.severity === "error");
  if (errors.length) { console.error(errors.map((e) => e.formattedMessage).join("\n")); process.exit(1); }
  console.log(out.contracts["CoordinatorStub.sol"].CoordinatorStub.evm.bytecode.object);
' "$top" "$top/tests/deploy/CoordinatorStub.sol") || fail "the coordinator stub did not compile"
stub_args=$("$cast" abi-encode 'constructor(uint16,uint32,bytes32,uint64)' 5 2000000 "$lane" 50000000000)
stub=$("$cast" send --rpc-url "$rpc" --unlocked --from "$vrf_owner" --json --create "0x$stub_code${stub_args#0x}" \
  | jq -r .contractAddress | tr 'A-F' 'a-f')
[[ $stub =~ ^0x[0-9a-f]{40}$ ]] || fail "the coordinator stub was not deployed"
for subscription in "7 1 1000000000000000000" "8 100 1000000000000000000" "10 1 84000000000000000"; do
  read -r -a fields <<<"$subscription"
  sent "$rpc" "$vrf_owner" "$stub" 'addSubscription(uint256,uint256,uint96)' "${fields[@]}" || fail "no stub subscription"
done

# deploy NETWORK OPTIONS...: the command without a terminal, its options after the defaults.
deploy() {
  YEMARO_DEPLOY_PASSWORD=$password "$top/scripts/deploy" "$1" --keystore "$keystore" --artefact "$game" \
    --out-dir "$work/out" "${@:2}" </dev/null >"$work/stdout" 2>"$work/err"
}
nonce_before=$("$cast" nonce --rpc-url "$rpc" "$deployer")
# refused MESSAGE DEPLOY_ARGUMENTS...: the command fails and says MESSAGE.
refused() {
  local message=$1
  shift
  deploy "$@" && fail "deployed with $*"
  grep -qF -- "$message" "$work/err" || fail "no refusal '$message' for $*: $(cat "$work/err")"
}
on_stub=(bsc-testnet --local-rehearsal --rpc-url "$rpc" --coordinator "$stub" --subscription-id 7 --confirmations 5)
on_chainlink=(bsc-testnet --local-rehearsal --yes --rpc-url "$rpc" --coordinator "$coordinator" --key-hash "$key_hash")

# The node: a node on this machine stands in for a public chain only when asked, and only
# a node on this machine does.
refused "its genesis block is" bsc-testnet --yes --rpc-url "$rpc" --coordinator "$stub" --subscription-id 7
for url in "http://127.0.0.1.invalid:$port" "http://127.0.0.1@localhost.invalid:$port/" "http://localhost.invalid:$port"; do
  refused "--local-rehearsal is for a node on this machine" bsc-testnet --local-rehearsal --yes --rpc-url "$url" \
    --coordinator "$stub" --subscription-id 7
done
# The published settings name no subscription: the operator's own is required.
refused "give --subscription-id" bsc-testnet --local-rehearsal --yes --rpc-url "$rpc"
refused "above the published maximum 200" "${on_stub[@]}" --yes --confirmations 201

# The coordinator's own configuration, on the stub.
refused "there is no contract at the coordinator" bsc-testnet --local-rehearsal --yes --rpc-url "$rpc" \
  --coordinator "$vrf_owner" --subscription-id 7
refused "does not know the key hash" "${on_stub[@]}" --yes --key-hash "0x$(printf 'cd%.0s' $(seq 1 32))"
refused "below the coordinator's minimum 5" "${on_stub[@]}" --yes --confirmations 4
refused "above the coordinator's maximum 2000000" "${on_stub[@]}" --yes --callback-gas-limit 2100000
refused "has no subscription 9" "${on_stub[@]}" --yes --subscription-id 9
refused "already has 100 consumers" "${on_stub[@]}" --yes --subscription-id 8
# A lane without premium: what Chainlink's node sets aside for a request, the lane's price
# for the callback's limit and 200 000 gas (0.085 BNB here), outweighs the coordinator's bill.
refused "holds 0.084 BNB, less than one request in flight needs: 0.085 BNB" "${on_stub[@]}" --yes --subscription-id 10
# On Chainlink's coordinator: the key hash, the subscription, and the game's own floor for
# the callback gas.
refused "does not know the key hash" "${on_chainlink[@]}" --subscription-id "$funded_subscription" \
  --key-hash "0x$(printf 'cd%.0s' $(seq 1 32))"
refused "has no subscription 12345" "${on_chainlink[@]}" --subscription-id 12345
if jq -e 'any(.abi[]; .name == "GAS_MINIMO_CALLBACK")' "$game" >/dev/null; then
  nobody=0x00000000000000000000000000000000000dead1
  floor=$("$cast" call --rpc-url "$rpc" --override-code "$nobody:0x$(jq -r '.deployedBytecode | ltrimstr("0x")' "$game")" "$nobody" \
    'GAS_MINIMO_CALLBACK()(uint256)' | awk '{print $1}')
  refused "below the game contract's floor GAS_MINIMO_CALLBACK = $floor" "${on_chainlink[@]}" \
    --subscription-id "$funded_subscription" --callback-gas-limit $((floor - 1))
else
  echo "the artefact has no GAS_MINIMO_CALLBACK: its floor is not checked" >&2
fi
# A coordinator without proving keys (Chainlink's mock) could never answer the game, here
# or anywhere.
plain_mock=$(create "$rpc" "$vrf_owner" "$top/devnet/build/VRFCoordinatorV2_5Mock.json" \
  "$("$cast" abi-encode 'constructor(uint96,uint96,int256)' 100000000000000 1000000000 4000000000000000)")
refused "has no s_provingKeys(bytes32): it is not Chainlink's VRF v2.5 coordinator" bsc-testnet --local-rehearsal --yes \
  --rpc-url "$rpc" --coordinator "$plain_mock" --key-hash "$key_hash" --subscription-id 1

# The subscription's BNB: what one request in flight may take, the lane's price for the
# callback's whole limit and the coordinator's own gas, with the premium and the flat fee,
# and never less than what Chainlink's node sets aside for a request (the limit and 200 000
# gas at the lane's price). Short of it by one wei, nothing goes; with it, the deploy does.
gas_limit=$(jq -r .callbackGasLimit "$top/deploy/settings/97.json")
read -r -a config <<<"$("$devnet" --proving-key | grep '^setConfig ')"
lane_price=$("$cast" call --rpc-url "$rpc" "$coordinator" 's_provingKeys(bytes32)(bool,uint64)' "$key_hash" | sed -n 2p | awk '{print $1}')
verification=$(sed -n 's/^vrf_verification_gas=\([0-9]*\)$/\1/p' "$top/scripts/lib/coordinator.sh")
[ -n "$verification" ] || fail "no vrf_verification_gas in scripts/lib/coordinator.sh"
need=$(python3 -c "
lane, gas, after, flat, premium, verification = $lane_price, $gas_limit, ${config[4]}, ${config[6]}, ${config[8]}, $verification
print(max(lane * (gas + after + verification) * (100 + premium) // 100 + flat * 10**12, lane * (gas + 200000)))")
refused "holds 0.1 BNB, less than one request in flight needs: $(bnb "$need") BNB" \
  "${on_chainlink[@]}" --subscription-id "$short_subscription"
grep -qF "fundSubscriptionWithNative" "$work/err" || fail "the refusal does not say how to fund: $(cat "$work/err")"
top_up() {
  sent "$rpc" "$vrf_owner" --value "$1" "$coordinator" 'fundSubscriptionWithNative(uint256)' "$short_subscription" \
    || fail "no top-up"
}
top_up "$(big "$need - 100000000000000000 - 1")"
refused "less than one request in flight needs" "${on_chainlink[@]}" --subscription-id "$short_subscription"
top_up 1
deploy "${on_chainlink[@]}" --subscription-id "$short_subscription" --out-dir "$work/chainlink" \
  || fail "deploy on Chainlink's coordinator with a request's BNB failed: $(cat "$work/err")"
grep -qF "a request in flight needs $(bnb "$need") BNB" "$work/err" \
  || fail "the summary does not give the subscription's need: $(cat "$work/err")"
nonce_after_deploy=$("$cast" nonce --rpc-url "$rpc" "$deployer")
[ "$nonce_after_deploy" = $((nonce_before + 1)) ] || fail "the refusals sent transactions"
nonce_before=$nonce_after_deploy

# The confirmation: without a terminal only --yes sends; a wrong name typed sends nothing.
refused "no terminal to confirm on" "${on_stub[@]}"
on_terminal() { # what to type, deploy arguments…
  local typed=$1 command
  shift
  command=$(printf '%q ' env YEMARO_DEPLOY_PASSWORD="$password" "$top/scripts/deploy" "$@" \
    --keystore "$keystore" --artefact "$game" --out-dir "$work/typed")
  printf '%s\n' "$typed" | script -qec "$command" /dev/null >"$work/terminal" 2>&1
}
on_terminal bsc "${on_stub[@]}" && fail "deployed with the wrong name typed"
grep -q "not confirmed; nothing was sent" "$work/terminal" || fail "no refusal of a wrong name: $(cat "$work/terminal")"
[ "$("$cast" nonce --rpc-url "$rpc" "$deployer")" = "$nonce_before" ] || fail "a refused deploy sent a transaction"
[ ! -e "$work/out" ] && [ ! -e "$work/typed" ] || fail "a refused deploy wrote a file"

# The network's name typed: the summary, then the deployment on the stub's settings.
on_terminal bsc-testnet "${on_stub[@]}" || fail "the typed confirmation did not deploy: $(cat "$work/terminal")"
tr -d '\r' <"$work/terminal" >"$work/summary"
for line in "network          bsc-testnet (chain 97)" "coordinator      $stub" "key hash         $lane (50 gwei lane)" \
            "subscription     7 (owner ${vrf_owner,,}, 1 consumers" "confirmations    5" "callback gas     1500000" \
            "owner            $deployer (the signer)" "estimated cost   "; do
  grep -qF -- "$line" "$work/summary" || fail "the summary lacks '$line': $(cat "$work/summary")"
done
grep -q "Type bsc-testnet to deploy" "$work/summary" || fail "no prompt for the name"
[ "$(jq -r .coordinator.address "$work/typed/97.json")" = "$stub" ] || fail "the deploy file names another coordinator"

# A devnet node answers chain 56 too, but is not BNB Smart Chain.
"$cast" rpc --rpc-url "$rpc" anvil_setChainId 56 >/dev/null
refused "answers chain 56 but is not bsc: its genesis block is" bsc --yes --rpc-url "$rpc" --subscription-id 7
[ ! -e "$work/out" ] || fail "a refused deploy wrote a file"
echo "deploy refusals passed"
