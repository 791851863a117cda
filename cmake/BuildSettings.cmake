# Build settings of the program, fixed at build time: the game contract and the nine
# built-in RPC endpoints. The presets set them; each is a cache variable so a release can be
# pointed elsewhere with -D without touching code.
set(YEMARO_GAME_CONTRACT_ADDRESS "" CACHE STRING "Address of the game contract (0x + 40 hex)")
set(YEMARO_CHAIN_ID "56" CACHE STRING "Chain id of every built-in endpoint")
foreach(i RANGE 1 9)
  set(YEMARO_RPC_URL_${i} "" CACHE STRING "Built-in RPC endpoint ${i}")
endforeach()
# What a node may make the program sign: above these nothing is signed. BNB Smart Chain runs
# far below 1 gwei; the gas limits are about three times the most each transaction was
# measured to use on the devnet (the README's gas table).
set(YEMARO_MAX_GAS_PRICE_GWEI "10" CACHE STRING "Highest gas price the program signs, in gwei")
set(YEMARO_MAX_GAS_PAGAR_ENTRADA "220000" CACHE STRING "Highest gas limit of an entry payment (pagarEntrada)")
set(YEMARO_MAX_GAS_ENTRAR_CANASTA "900000" CACHE STRING "Highest gas limit of a basket entry (entrarCanasta, the draw request of the tenth included)")
option(YEMARO_ALLOW_LOOPBACK_HTTP "Let the player switch to http endpoints on 127.0.0.0/8 and localhost (devnet only)" OFF)
if(YEMARO_ALLOW_LOOPBACK_HTTP)
  set(YEMARO_ALLOW_LOOPBACK_HTTP_BOOL true)
else()
  set(YEMARO_ALLOW_LOOPBACK_HTTP_BOOL false)
endif()

if(NOT YEMARO_GAME_CONTRACT_ADDRESS MATCHES "^0x[0-9a-fA-F]+$")
  message(FATAL_ERROR "YEMARO_GAME_CONTRACT_ADDRESS must be set (0x + 40 hex); use a preset: cmake --preset devnet")
endif()
string(LENGTH "${YEMARO_GAME_CONTRACT_ADDRESS}" _len)
if(NOT _len EQUAL 42)
  message(FATAL_ERROR "YEMARO_GAME_CONTRACT_ADDRESS must be 0x and 40 hex digits")
endif()
string(TOLOWER "${YEMARO_GAME_CONTRACT_ADDRESS}" YEMARO_GAME_CONTRACT_ADDRESS_LC)
foreach(ceiling YEMARO_MAX_GAS_PRICE_GWEI YEMARO_MAX_GAS_PAGAR_ENTRADA YEMARO_MAX_GAS_ENTRAR_CANASTA)
  if(NOT ${ceiling} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${ceiling} must be a whole number above 0")
  endif()
endforeach()
foreach(i RANGE 1 9)
  if(YEMARO_RPC_URL_${i} STREQUAL "")
    message(FATAL_ERROR "YEMARO_RPC_URL_${i} must be set; use a preset")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
add_library(yemaro_build_settings INTERFACE)
target_include_directories(yemaro_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
