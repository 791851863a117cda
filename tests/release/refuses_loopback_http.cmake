# Configures the release preset with the loopback switch on, in a tree of its own, and
# passes only if configuring stops with the reason and generates nothing: a -D left in an
# old cache must not make a player's build that takes plain http.
#   cmake -DSOURCE_DIR=… -DTREE=… -DCONTRACT=0x… -DFIRST_BLOCK=N -P refuses_loopback_http.cmake
foreach(var SOURCE_DIR TREE CONTRACT FIRST_BLOCK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${TREE}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" --preset release -B "${TREE}" -DYEMARO_ALLOW_LOOPBACK_HTTP=ON
          "-DYEMARO_GAME_CONTRACT_ADDRESS=${CONTRACT}" "-DYEMARO_GAME_FIRST_BLOCK=${FIRST_BLOCK}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(generated "${TREE}/generated/BuildSettings.h")
set(made_settings NO)
if(EXISTS "${generated}")
  set(made_settings YES)
endif()
file(REMOVE_RECURSE "${TREE}")
if(status EQUAL 0 OR made_settings)
  message(FATAL_ERROR "The release configured with YEMARO_ALLOW_LOOPBACK_HTTP=ON (status ${status}, "
                      "settings generated: ${made_settings}):\n${out}\n${err}")
endif()
if(NOT err MATCHES "YEMARO_ALLOW_LOOPBACK_HTTP is ON in a build for bsc")
  message(FATAL_ERROR "The release's configure stopped for another reason:\n${err}")
endif()
message(STATUS "The release's configure refuses YEMARO_ALLOW_LOOPBACK_HTTP=ON")
