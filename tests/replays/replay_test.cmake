# One recorded game of tests/replays, replayed by gorvanta-headless in a fresh
# directory. It passes when the replay ends with exit code 0, nothing on
# standard error and its last line "replay OK: ..." (a replay that departs
# from the recording, or a recording cut short, fails).
#   cmake -DHEADLESS=<gorvanta-headless> -DRECORDING=<NAME.gvr> -DWORK=<dir> -P replay_test.cmake
foreach(var HEADLESS RECORDING WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "replay_test.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${HEADLESS}" --replay "${RECORDING}" --dump-dir "${WORK}"
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
string(REGEX REPLACE "\n$" "" out "${out}")
string(REGEX REPLACE "^.*\n" "" last "${out}")
if(NOT code STREQUAL "0" OR NOT err STREQUAL ""
   OR NOT last MATCHES "^replay OK: [0-9]+ rounds, [0-9]+ answers, checksum [0-9A-F]+$")
  message(FATAL_ERROR "${RECORDING} does not replay as recorded (exit code ${code}); dumps in ${WORK}")
endif()
