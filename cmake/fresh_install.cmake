# Installs the build tree into PREFIX anew: an installation keeps the settings files it finds, so
# the tests' installation would otherwise keep those of an earlier build.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing into ${PREFIX} failed: ${result}")
endif()
