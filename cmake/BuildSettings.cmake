# Build settings of the program, fixed at build time: the game contract and the nine
# built-in RPC endpoints. The presets set them; each is a cache variable so a release can be
# pointed elsewhere with -D without touching code.
set(YEMARO_GAME_CONTRACT_ADDRESS "" CACHE STRING "Address of the game contract (0x + 40 hex)")
set(YEMARO_CHAIN_ID "56" CACHE STRING "Chain id of every built-in endpoint")
# The network the build is for. Each but the release keeps the player's wallet, pending
# records and preferences under names of its own (platform/store/StoreNames.cpp): the devnet
# poses as chain 56 on the same key chain, and must never sign with a real wallet.
set(_networks bsc bsc-testnet devnet)
set(YEMARO_NETWORK "" CACHE STRING "Network the build is for: bsc, bsc-testnet or devnet (the presets set it)")
set_property(CACHE YEMARO_NETWORK PROPERTY STRINGS ${_networks})
if(NOT YEMARO_NETWORK IN_LIST _networks)
  string(JOIN ", " _networks_text ${_networks})
  message(FATAL_ERROR "YEMARO_NETWORK is \"${YEMARO_NETWORK}\"; it must be one of ${_networks_text}. "
                      "Configure with a preset (cmake --preset devnet), which sets it")
endif()
foreach(i RANGE 1 9)
  set(YEMARO_RPC_URL_${i} "" CACHE STRING "Built-in RPC endpoint ${i}")
  set(YEMARO_RPC_OPERATOR_${i} "" CACHE STRING "Who runs built-in RPC endpoint ${i} (empty: its host)")
endforeach()
# What a node may make the program sign: above these nothing is signed. BNB Smart Chain runs
# far below 1 gwei; the gas limits are about three times the most each transaction was
# measured to use on the devnet (the README's gas table).
set(YEMARO_MAX_GAS_PRICE_GWEI "10" CACHE STRING "Highest gas price the program signs, in gwei")
set(YEMARO_MAX_GAS_PAGAR_ENTRADA "360000" CACHE STRING "Highest gas limit of an entry payment (pagarEntrada)")
set(YEMARO_MAX_GAS_ENTRAR_CANASTA "900000" CACHE STRING "Highest gas limit of a basket entry (entrarCanasta, the draw request of the tenth included)")
set(YEMARO_MAX_GAS_RETIRAR "100000" CACHE STRING "Highest gas limit of a withdrawal of credited payouts (retirar)")
set(YEMARO_MAX_GAS_REEMBOLSAR_HASH "150000" CACHE STRING "Highest gas limit of a refund of an unused payment hash (reembolsarHash)")
# The three calls anyone may make for a stalled round. A new request carries the same fixed
# gas for the coordinator as the tenth entry; a payout must start with GAS_LIQUIDACION
# (900 000) left, so its estimate is never below that.
set(YEMARO_MAX_GAS_SOLICITAR_SORTEO "900000" CACHE STRING "Highest gas limit of asking a refused draw again (solicitarSorteo)")
set(YEMARO_MAX_GAS_LIQUIDAR_SORTEO "1200000" CACHE STRING "Highest gas limit of the payout of a recorded draw (liquidarSorteo)")
set(YEMARO_MAX_GAS_ANULAR_RONDA "300000" CACHE STRING "Highest gas limit of voiding a round (anularRonda)")
# Where a transaction is shown to the player: the chain's block explorer, by chain id; none
# on the devnet, where no link is shown.
if(YEMARO_CHAIN_ID STREQUAL "56")
  set(_explorer_default "https://bscscan.com/tx/")
elseif(YEMARO_CHAIN_ID STREQUAL "97")
  set(_explorer_default "https://testnet.bscscan.com/tx/")
else()
  set(_explorer_default "")
endif()
set(YEMARO_EXPLORER_TX_URL "${_explorer_default}" CACHE STRING "Block explorer page of a transaction, the hash appended (empty: no link)")
option(YEMARO_ALLOW_LOOPBACK_HTTP "Let the player switch to http endpoints on 127.0.0.0/8 and localhost (devnet only)" OFF)
# A player's build that takes plain http would let anything listening on the player's own
# machine pose as the chain, unencrypted; a -D left in an old cache must not ship that.
if(YEMARO_ALLOW_LOOPBACK_HTTP AND NOT YEMARO_NETWORK STREQUAL "devnet")
  message(FATAL_ERROR "YEMARO_ALLOW_LOOPBACK_HTTP is ON in a build for ${YEMARO_NETWORK} (chain ${YEMARO_CHAIN_ID}): "
                      "only a devnet build may take plain-http endpoints. Configure with "
                      "-DYEMARO_ALLOW_LOOPBACK_HTTP=OFF (the release and testnet presets set it)")
endif()
if(YEMARO_ALLOW_LOOPBACK_HTTP)
  set(YEMARO_ALLOW_LOOPBACK_HTTP_BOOL true)
else()
  set(YEMARO_ALLOW_LOOPBACK_HTTP_BOOL false)
endif()

# With no address given, the contract is the one scripts/deploy put on this chain: its
# deploy/<chain id>.json names the address and the block it was created in. The file is
# read at every configure (it is not copied into the cache), so a new deployment is picked
# up by the next build.
set(YEMARO_GAME_FIRST_BLOCK "" CACHE STRING "Block the game contract was created in (default: its deploy file, else 0)")
set(YEMARO_DEPLOY_DIR "${PROJECT_SOURCE_DIR}/deploy" CACHE PATH "Where scripts/deploy wrote deploy/<chain id>.json")
set(YEMARO_DEPLOY_FILE "${YEMARO_DEPLOY_DIR}/${YEMARO_CHAIN_ID}.json")
set(_contract "${YEMARO_GAME_CONTRACT_ADDRESS}")
set(_first_block "${YEMARO_GAME_FIRST_BLOCK}")
if(_contract STREQUAL "" AND EXISTS "${YEMARO_DEPLOY_FILE}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${YEMARO_DEPLOY_FILE}")
  file(READ "${YEMARO_DEPLOY_FILE}" _deploy)
  string(JSON _deploy_chain ERROR_VARIABLE _err GET "${_deploy}" chainId)
  if(_err OR NOT _deploy_chain STREQUAL "${YEMARO_CHAIN_ID}")
    message(FATAL_ERROR "${YEMARO_DEPLOY_FILE} is not a deployment on chain ${YEMARO_CHAIN_ID}")
  endif()
  string(JSON _contract ERROR_VARIABLE _err GET "${_deploy}" address)
  if(_err)
    message(FATAL_ERROR "${YEMARO_DEPLOY_FILE} names no address: ${_err}")
  endif()
  if(_first_block STREQUAL "")
    string(JSON _first_block ERROR_VARIABLE _err GET "${_deploy}" firstBlock)
    if(_err)
      set(_first_block "")
    endif()
  endif()
  message(STATUS "Game contract ${_contract} (block ${_first_block}) from ${YEMARO_DEPLOY_FILE}")
endif()
if(_first_block STREQUAL "")
  set(_first_block 0)
endif()
if(NOT _first_block MATCHES "^[0-9]+$")
  message(FATAL_ERROR "YEMARO_GAME_FIRST_BLOCK must be a block number")
endif()
set(YEMARO_GAME_FIRST_BLOCK_VALUE "${_first_block}")

if(NOT _contract MATCHES "^0x[0-9a-fA-F]+$")
  message(FATAL_ERROR "YEMARO_GAME_CONTRACT_ADDRESS must be set (0x + 40 hex), or ${YEMARO_DEPLOY_FILE} "
                      "written by scripts/deploy; for local work use a preset: cmake --preset devnet")
endif()
string(LENGTH "${_contract}" _len)
if(NOT _len EQUAL 42)
  message(FATAL_ERROR "YEMARO_GAME_CONTRACT_ADDRESS must be 0x and 40 hex digits")
endif()
string(TOLOWER "${_contract}" YEMARO_GAME_CONTRACT_ADDRESS_LC)
foreach(ceiling YEMARO_MAX_GAS_PRICE_GWEI YEMARO_MAX_GAS_PAGAR_ENTRADA YEMARO_MAX_GAS_ENTRAR_CANASTA YEMARO_MAX_GAS_RETIRAR
        YEMARO_MAX_GAS_REEMBOLSAR_HASH YEMARO_MAX_GAS_SOLICITAR_SORTEO YEMARO_MAX_GAS_LIQUIDAR_SORTEO
        YEMARO_MAX_GAS_ANULAR_RONDA)
  if(NOT ${ceiling} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${ceiling} must be a whole number above 0")
  endif()
endforeach()
foreach(i RANGE 1 9)
  if(YEMARO_RPC_URL_${i} STREQUAL "")
    message(FATAL_ERROR "YEMARO_RPC_URL_${i} must be set; use a preset")
  endif()
  # An endpoint whose operator is not named stands for itself: its host is its operator.
  if(YEMARO_RPC_OPERATOR_${i} STREQUAL "")
    if(NOT YEMARO_RPC_URL_${i} MATCHES "^[a-zA-Z][a-zA-Z0-9+.-]*://(\\[[^]]*\\]|[^/:?#]+)")
      message(FATAL_ERROR "YEMARO_RPC_URL_${i} has no host to name its operator by")
    endif()
    string(TOLOWER "${CMAKE_MATCH_1}" YEMARO_RPC_OPERATOR_${i})
  endif()
  # The name goes into a C++ string literal of the generated header.
  string(FIND "${YEMARO_RPC_OPERATOR_${i}}" "\"" _quote)
  string(FIND "${YEMARO_RPC_OPERATOR_${i}}" "\\" _backslash)
  if(NOT _quote EQUAL -1 OR NOT _backslash EQUAL -1)
    message(FATAL_ERROR "YEMARO_RPC_OPERATOR_${i} must be a plain name (no quotes or backslashes)")
  endif()
endforeach()

# The program reads the game's logs from the contract's first block on: on BNB Smart Chain
# or its testnet a first block of 0 would have every player's history searched from
# genesis. Only a chain on this machine may start at 0: the devnet's presets, whose nine
# endpoints are all loopback ones with YEMARO_ALLOW_LOOPBACK_HTTP.
if(YEMARO_CHAIN_ID MATCHES "^(56|97)$" AND YEMARO_GAME_FIRST_BLOCK_VALUE EQUAL 0)
  set(_local_chain ${YEMARO_ALLOW_LOOPBACK_HTTP})
  foreach(i RANGE 1 9)
    if(NOT YEMARO_RPC_URL_${i} MATCHES "^http://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?(/.*)?$")
      set(_local_chain OFF)
    endif()
  endforeach()
  if(NOT _local_chain)
    message(FATAL_ERROR "The game contract's first block is 0 on chain ${YEMARO_CHAIN_ID}: the program would search "
                        "the game's logs from genesis. Give the block it was created in "
                        "(-DYEMARO_GAME_FIRST_BLOCK=N, as scripts/deploy reports it), or build from the deploy "
                        "file ${YEMARO_DEPLOY_FILE} with -DYEMARO_GAME_CONTRACT_ADDRESS= -DYEMARO_GAME_FIRST_BLOCK=")
  endif()
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
add_library(yemaro_build_settings INTERFACE)
target_include_directories(yemaro_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
