# Run after a test program is linked: lists its test suites and writes the CTest file that
# registers one test per suite (-D PROGRAM, FOLDER, OUTPUT, QPA, SCRIPTS, TIMEOUT). A suite runs
# in one process: starting a sanitised program costs about a second, more than most tests.
# With -D EACH_TEST=ON every test of the program is an entry of its own instead: a test that runs
# a whole day of the program costs far more than the start, and a suite of several such days in
# one process would outlast what one entry may take.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "QT_QPA_PLATFORM=${QPA}" ASAN_OPTIONS=detect_leaks=0 ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
function(add_entry name filter serial)
  string(APPEND content
    "add_test([=[${name}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES LABELS ${FOLDER} FIXTURES_REQUIRED kv_install"
    " TIMEOUT ${TIMEOUT} ENVIRONMENT [=[QT_QPA_PLATFORM=${QPA};KV_SCRIPTS_DIR=${SCRIPTS}]=])\n")
  # Suites named "...Serial" end or wait for outside processes: they run alone.
  if(serial)
    string(APPEND content "set_tests_properties([=[${name}]=] PROPERTIES RUN_SERIAL TRUE)\n")
  endif()
  set(content "${content}" PARENT_SCOPE)
endfunction()
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with '.', test lines are indented (a value
  # parameter's comment after them).
  if(line MATCHES "^([^ ]+)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    set(serial OFF)
    if(suite MATCHES "Serial$")
      set(serial ON)
    endif()
    if(NOT EACH_TEST)
      add_entry("${FOLDER}/${suite}" "${suite}.*" ${serial})
    endif()
  elseif(EACH_TEST AND line MATCHES "^  ([^ ]+)")
    # '-' would start the filter's negative patterns: such a name runs as the one test it is
    # only with its dashes matched by '?'.
    string(REPLACE "-" "?" test "${CMAKE_MATCH_1}")
    add_entry("${FOLDER}/${suite}.${CMAKE_MATCH_1}" "${suite}.${test}" ${serial})
  endif()
endforeach()
file(WRITE ${OUTPUT} "${content}")
