# Run after a test program is linked: lists its test suites and writes the CTest file that
# registers one test per suite (-D PROGRAM, FOLDER, OUTPUT, QPA, SCRIPTS, TIMEOUT). A suite runs
# in one process: starting a sanitised program costs about a second, more than most tests.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "QT_QPA_PLATFORM=${QPA}" ASAN_OPTIONS=detect_leaks=0 ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with '.', test lines are indented.
  if(line MATCHES "^([^ ]+)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    set(name "${FOLDER}/${suite}")
    string(APPEND content
      "add_test([=[${name}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES LABELS ${FOLDER} FIXTURES_REQUIRED kv_install"
      " TIMEOUT ${TIMEOUT} ENVIRONMENT [=[QT_QPA_PLATFORM=${QPA};KV_SCRIPTS_DIR=${SCRIPTS}]=])\n")
    # Suites named "...Serial" end or wait for outside processes: they run alone.
    if(suite MATCHES "Serial$")
      string(APPEND content "set_tests_properties([=[${name}]=] PROPERTIES RUN_SERIAL TRUE)\n")
    endif()
  endif()
endforeach()
file(WRITE ${OUTPUT} "${content}")
