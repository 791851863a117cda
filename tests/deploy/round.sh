# Sourced by the deploy tests: Chainlink's side of a deployment (its VRFCoordinatorV2_5 with
# the devnet's proving key, a subscription paid in BNB, the game as its consumer) and one
# round played on a deployed game, checked against the chain. Expects $cast, $anvil, $work
# and fail() from the caller; the VRF side and the player are anvil's own unlocked accounts,
# so no key is handled here.

# Anvil posing as chain CHAIN on a free port of this machine, further arguments handed to
# it: sets port, rpc and anvil_pid (for the caller's exit trap) once it answers.
#   start_anvil CHAIN [ANVIL ARGUMENTS...]
start_anvil() {
  local chain=$1
  shift
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  rpc=http://127.0.0.1:$port
  "$anvil" --chain-id "$chain" --port "$port" --silent "$@" &
  anvil_pid=$!
  for _ in $(seq 1 100); do
    "$cast" chain-id --rpc-url "$rpc" >/dev/null 2>&1 && break
    sleep 0.1
  done
  [ "$("$cast" chain-id --rpc-url "$rpc")" = "$chain" ] || fail "anvil did not come up as chain $chain"
}

# A throwaway deployer with 100 BNB: sets keystore, password and deployer. The password
# only ever travels in the environment and a private file removed at once.
#   throwaway_deployer RPC
throwaway_deployer() {
  password="rehearsal-$RANDOM-$RANDOM"
  mkdir "$work/keys"
  CAST_PASSWORD=$password "$cast" wallet new "$work/keys" deployer >/dev/null
  keystore=$work/keys/deployer
  (umask 077 && printf '%s' "$password" >"$work/keys/password")
  deployer=$("$cast" wallet address --keystore "$keystore" --password-file "$work/keys/password")
  rm "$work/keys/password"
  deployer=${deployer,,}
  "$cast" rpc --rpc-url "$1" anvil_setBalance "$deployer" 0x56bc75e2d63100000 >/dev/null
}

# A transaction from an unlocked (or impersonated) account that must succeed: cast send
# reports a reverted transaction as done, so its receipt's status is looked at.
#   sent RPC FROM CAST_SEND_ARGUMENTS...
sent() {
  local status
  status=$("$cast" send --rpc-url "$1" --unlocked --from "$2" --json "${@:3}" | jq -r .status) \
    && [ "$status" = 0x1 ]
}

# create RPC FROM ARTEFACT [CONSTRUCTOR_ARGUMENTS_HEX] -> the new contract's address
create() {
  local code arguments=${4:-} receipt
  code=$(jq -r '.bytecode | if type == "object" then .object else . end' "$3")
  receipt=$("$cast" send --rpc-url "$1" --unlocked --from "$2" --json --create "0x${code#0x}${arguments#0x}") \
    || fail "$(basename "$3" .json) was not deployed"
  jq -r '.contractAddress' <<<"$receipt" | tr 'A-F' 'a-f'
}

# Chainlink's VRFCoordinatorV2_5 as the devnet runs its own: a BlockhashStore, the
# coordinator on it configured as the devnet configures its own, and the devnet's proving
# key registered on the devnet's lane, all as the runner's --proving-key gives them, so the
# runner attached to the node answers with proofs this coordinator accepts. Sets
# coordinator and key_hash.
#   vrf_coordinator_deploy RPC FROM DEVNET_BIN
vrf_coordinator_deploy() {
  local rpc=$1 from=$2 setup store x y lane config registered
  setup=$("$3" --proving-key) || fail "the runner gave no proving key"
  read -r _ x y <<<"$(grep '^publicKey ' <<<"$setup")"
  key_hash=$(awk '$1 == "keyHash" {print $2}' <<<"$setup")
  lane=$(awk '$1 == "laneMaxGasPrice" {print $2}' <<<"$setup")
  read -r -a config <<<"$(grep '^setConfig ' <<<"$setup")"
  [ -n "$y" ] && [[ $key_hash =~ ^0x[0-9a-f]{64}$ ]] && [ -n "$lane" ] && ((${#config[@]} == 10)) \
    || fail "the runner's --proving-key says: $setup"
  store=$(create "$rpc" "$from" "$top/devnet/build/BlockhashStore.json")
  coordinator=$(create "$rpc" "$from" "$top/devnet/build/VRFCoordinatorV2_5.json" \
    "$("$cast" abi-encode 'constructor(address)' "$store")")
  sent "$rpc" "$from" "$coordinator" 'setConfig(uint16,uint32,uint32,uint32,int256,uint32,uint32,uint8,uint8)' \
    "${config[@]:1}" || fail "the coordinator was not configured"
  sent "$rpc" "$from" "$coordinator" 'registerProvingKey(uint256[2],uint64)' "[$x,$y]" "$lane" \
    || fail "the proving key was not registered"
  registered=$("$cast" call --rpc-url "$rpc" "$coordinator" 's_provingKeys(bytes32)(bool,uint64)' "$key_hash" | head -n1)
  [ "$registered" = true ] || fail "the coordinator does not know the runner's key hash $key_hash"
}

# A subscription owned by FROM, funded with FUNDING_WEI in BNB.
#   vrf_subscription RPC COORDINATOR FROM FUNDING_WEI -> subscription id (decimal)
vrf_subscription() {
  local rpc=$1 coordinator=$2 from=$3 funding=$4 receipt topic id
  receipt=$("$cast" send --rpc-url "$rpc" --unlocked --from "$from" --json "$coordinator" 'createSubscription()') \
    || fail "no subscription created"
  topic=$("$cast" keccak 'SubscriptionCreated(uint256,address)')
  id=$(jq -r --arg t "$topic" '.logs[] | select(.topics[0] == $t) | .topics[1]' <<<"$receipt")
  [ -n "$id" ] || fail "createSubscription named no subscription"
  id=$("$cast" to-dec "$id")
  sent "$rpc" "$from" --value "$funding" "$coordinator" 'fundSubscriptionWithNative(uint256)' "$id" \
    || fail "the subscription was not funded"
  echo "$id"
}

#   vrf_add_consumer RPC COORDINATOR FROM SUBSCRIPTION GAME
vrf_add_consumer() {
  sent "$1" "$3" "$2" 'addConsumer(uint256,address)' "$4" "$5" \
    || fail "the game was not added as the subscription's consumer"
}

# The player as the program enters, from an unlocked account: pay with a fresh commitment
# and the contract's nonce, then enter nest 1's basket BASKET (1 unless given) with the
# payment hash and the signed user identifier.
#   cast_player RPC GAME ADDRESS [BASKET]
cast_player() {
  local rpc=$1 game=$2 basket=${4:-1} price nonce commitment paid hash user_id signature
  player=$3
  price=$("$cast" call --rpc-url "$rpc" "$game" 'precioNido(uint256)(uint256)' 1 | awk '{print $1}')
  nonce=$("$cast" call --rpc-url "$rpc" "$game" 'obtenerNonce(address)(uint256)' "$player" | awk '{print $1}')
  commitment=$("$cast" keccak "0x$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')")
  paid=$("$cast" send --rpc-url "$rpc" --unlocked --from "$player" --value "$price" --json "$game" \
    'pagarEntrada(uint256,bytes32,uint256)' 1 "$commitment" "$nonce") || fail "the player's payment failed"
  hash=$(jq -r --arg t "$("$cast" keccak 'HashGenerado(address,uint256,bytes32)')" \
    '.logs[] | select(.topics[0] == $t) | .data' <<<"$paid")
  [[ $hash =~ ^0x[0-9a-f]{64}$ ]] || fail "the payment issued no hash"
  user_id=${player:2:12}0ensayo0
  signature=$("$cast" rpc --rpc-url "$rpc" eth_sign "$player" "$("$cast" keccak "$user_id")" | tr -d '"')
  sent "$rpc" "$player" "$game" 'entrarCanasta(string,bytes,bytes32,uint256,uint256)' "$user_id" "$signature" \
    "$hash" 1 "$basket" || fail "the player's entry failed"
}

# The testnet client as a person plays it: the program's window under Xvfb, tapped through
# from the terms to the winner and the fresh nest by the end-to-end round driver of its
# own build, with the node in place of its built-in endpoints and its wallet in the key
# chain service SERVICE, which the attached runner funds. Sets $player to the wallet it
# made and $player_saw_winner to the winner it showed.
#   client_player CLIENT_BIN RPC SERVICE
client_player() {
  local client=$1 rpc=$2 service=$3 home=$work/client-home status=0
  mkdir -p "$home"/{config,data,cache,state,tmp}
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    XDG_STATE_HOME=$home/state TMPDIR=$home/tmp QT_QPA_PLATFORM=xcb \
    timeout 420 xvfb-run -a -n 190 -s "-screen 0 1280x1024x24" \
    "$client" --play --node "$rpc" --service "$service" --report "$work/client.json" \
    >"$work/client.out" 2>"$work/client.err" || status=$?
  [ -f "$work/client.json" ] || fail "the client wrote no report (status $status): $(tail -n5 "$work/client.err")"
  grep '^round ' "$work/client.err" >&2 || true
  [ "$status" = 0 ] && [ "$(jq -r .ok "$work/client.json")" = true ] \
    || fail "the client's round failed (status $status): $(jq -r '.failure // empty' "$work/client.json")"
  player=$(jq -r '.address' "$work/client.json")
  player=${player,,}
  player_saw_winner=$(jq -r '.winner // empty' "$work/client.json")
}

# Python for the sums: balances overflow the shell's 64 bits.
big() { python3 -c "print($1)"; }

# The address on a devnet runner's "ready" line, once it is there; empty when the runner
# ended first or took longer than 30 s.
#   runner_ready STDOUT_FILE PID
runner_ready() {
  local line=
  for _ in $(seq 1 300); do
    line=$(grep -m1 '^ready ' "$1" || true)
    [ -n "$line" ] && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  echo "$line"
}

round_runner_pid=
# Also from the callers' exit traps under set -e: a runner that already ended must not stop
# the trap before it ends the node.
round_stop_runner() {
  [ -z "$round_runner_pid" ] || { kill "$round_runner_pid" 2>/dev/null || true; wait "$round_runner_pid" 2>/dev/null || true; }
  round_runner_pid=
}

# One round of nest 1, basket 1 on GAME: the devnet runner attached to the node, its bots
# filling the basket and its oracle answering through COORDINATOR, after the one player who
# is not a bot has entered: PLAYER_STEP with its arguments, which sets $player (and may set
# $player_saw_winner, the winner the player was shown). Then the outcome from the chain:
# ten players with the player among them, one PremioPagado of 90 % of the pot sent by the
# coordinator's fulfilment, the winner paid and the owner credited exactly that in its
# block, and nothing left in the game once the owner has withdrawn. Extra runner options go in round_runner_options.
#   play_round RPC GAME COORDINATOR OWNER DEVNET_BIN BLOCK_TIME ORACLE_BLOCKS PLAYER_STEP [ARGS...]
round_runner_options=(--no-keychain)
play_round() {
  local rpc=$1 game=$2 coordinator=$3 owner=$4 devnet=$5 block_time=$6 oracle_blocks=$7
  shift 7
  local started=$SECONDS
  "$devnet" --attach-rpc "$rpc" --game "$game" --coordinator "$coordinator" "${round_runner_options[@]}" \
    --block-time "$block_time" --bot-delay-ms 200 --scan-ms 200 --oracle-blocks "$oracle_blocks" \
    >"$work/runner.out" 2>"$work/runner.log" &
  round_runner_pid=$!
  local ready
  ready=$(runner_ready "$work/runner.out" "$round_runner_pid")
  [ "$ready" = "ready $game" ] || fail "the runner did not attach: $(tail -n5 "$work/runner.log")"

  player=
  player_saw_winner=
  "$@"
  [[ $player =~ ^0x[0-9a-f]{40}$ ]] || fail "the player step named no player"
  local price round
  price=$("$cast" call --rpc-url "$rpc" "$game" 'precioNido(uint256)(uint256)' 1 | awk '{print $1}')
  round=$("$cast" call --rpc-url "$rpc" "$game" 'rondaActual(uint256,uint256)(uint256)' 1 1 | awk '{print $1}')

  local winner= deadline=$((SECONDS + 150))
  while ((SECONDS < deadline)); do
    winner=$("$cast" call --rpc-url "$rpc" "$game" 'ganadorDeRonda(uint256)(address,uint256)' "$round" | head -n1)
    winner=${winner,,}
    [ "$winner" != 0x0000000000000000000000000000000000000000 ] && break
    kill -0 "$round_runner_pid" 2>/dev/null || fail "the runner ended: $(tail -n5 "$work/runner.log")"
    sleep 0.5
  done
  [ "$winner" != 0x0000000000000000000000000000000000000000 ] \
    || fail "round $round not drawn in time: $(tail -n5 "$work/runner.log")"
  round_stop_runner
  local played=$((SECONDS - started))
  [ -z "$player_saw_winner" ] || [ "${player_saw_winner,,}" = "$winner" ] \
    || fail "the player was shown $player_saw_winner as the winner, the chain says $winner"

  local players
  players=$("$cast" call --rpc-url "$rpc" "$game" 'jugadoresDeRonda(uint256)(address[])' "$round" | tr -d '[] ' | tr ',' '\n')
  players=${players,,}
  [ "$(grep -c . <<<"$players")" = 10 ] || fail "round $round has not ten players: $players"
  grep -qx "$player" <<<"$players" || fail "the player is not in round $round"
  grep -qx "$winner" <<<"$players" || fail "the winner $winner did not play round $round"

  local logs count log block premio comision paid_round sender
  logs=$("$cast" logs --rpc-url "$rpc" --json --from-block 0 --address "$game" \
    'PremioPagado(uint256 indexed,uint256 indexed,address indexed,uint256,uint256,uint256)')
  count=$(jq length <<<"$logs")
  [ "$count" = 1 ] || fail "$count prize payments, expected one"
  log=$(jq '.[0]' <<<"$logs")
  [ "0x$(jq -r '.topics[3]' <<<"$log" | tail -c 41)" = "$winner" ] || fail "the prize went to another than the winner"
  read -r premio comision paid_round <<<"$("$cast" abi-decode --input 'f(uint256,uint256,uint256)' \
    "$(jq -r .data <<<"$log")" | awk '{print $1}' | tr '\n' ' ')"
  [ "$paid_round" = "$round" ] || fail "the prize names round $paid_round"
  [ "$premio" = "$(big "$price * 10 * 90 // 100")" ] || fail "prize $premio is not 90 % of ten entries of $price"
  [ "$comision" = "$(big "$price * 10 - $premio")" ] || fail "commission $comision is not the rest of the pot"
  sender=$("$cast" tx --rpc-url "$rpc" --json "$(jq -r .transactionHash <<<"$log")" | jq -r .to)
  [ "${sender,,}" = "$coordinator" ] || fail "the draw was not answered through the coordinator but $sender"
  block=$(( $(jq -r .blockNumber <<<"$log") ))
  gained() { big "$("$cast" balance --rpc-url "$rpc" --block "$block" "$1") - $("$cast" balance --rpc-url "$rpc" --block $((block - 1)) "$1")"; }
  [ "$(gained "$winner")" = "$premio" ] || fail "the winner gained $(gained "$winner"), not $premio"
  # The commission is credited to the owner, who takes it out with retirar (signed with the
  # throwaway keystore, its password in a private file for that one command).
  local credited held
  credited=$("$cast" call --rpc-url "$rpc" "$game" 'saldoPendiente(address)(uint256)' "$owner" | awk '{print $1}')
  [ "$credited" = "$comision" ] || fail "the owner is credited $credited, not the commission $comision"
  logs=$("$cast" logs --rpc-url "$rpc" --json --from-block "$block" --to-block "$block" --address "$game" \
    'ComisionAcreditada(address indexed,uint256,uint256 indexed)' "$owner")
  [ "$(jq length <<<"$logs")" = 1 ] || fail "no ComisionAcreditada to the owner in the draw's block"
  held=$("$cast" balance --rpc-url "$rpc" "$game")
  [ "$held" = "$comision" ] || fail "the game holds $held wei, not the owner's commission $comision"
  (umask 077 && printf '%s' "$password" >"$work/keys/password")
  "$cast" send --rpc-url "$rpc" --keystore "$keystore" --password-file "$work/keys/password" "$game" \
    'retirar(address)' "$owner" >/dev/null || { rm -f "$work/keys/password"; fail "the owner could not withdraw"; }
  rm -f "$work/keys/password"
  [ "$("$cast" balance --rpc-url "$rpc" "$game")" = 0 ] || fail "the game still holds $("$cast" balance --rpc-url "$rpc" "$game") wei"
  echo "round $round on $game: $winner won $premio wei, owner credited and withdrew $comision wei; played in ${played} s"
}
