# kv_library(NAME FOLDERS f… [EXCLUDE file…]): a static library from the .cpp files directly
# in the folders (not their ui/ or tests/ sub-folders). Without sources it is an interface
# library, so that later folders only add files.
function(kv_library name)
  cmake_parse_arguments(A "" "" "FOLDERS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(f IN LISTS A_FOLDERS)
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${f}/*.cpp)
    foreach(x IN LISTS A_EXCLUDE)
      list(FILTER s EXCLUDE REGEX "/${f}/${x}$")
    endforeach()
    list(APPEND sources ${s})
  endforeach()
  if(NOT sources)
    # A folder without code yet still gives a library, so later issues only add files.
    set(empty ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    set(sources ${empty})
  endif()
  add_library(${name} STATIC ${sources})
  # The fewest batches of at most 12 files, evenly filled: one library per floor leaves many
  # small libraries, and a half-empty last batch of each costs a compiler run of its own.
  list(LENGTH sources count)
  math(EXPR batches "(${count} + 11) / 12")
  math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
endfunction()

# kv_link_included(target scope source…): links the target to the library of every folder its
# sources include ("view/…" kv_view, "view/ui/…" kv_view_ui, DCMTK's headers DCMTK), so that a
# program relinks only when a floor it uses changes.
function(kv_link_included target scope)
  set(libs)
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_0-9]+/")
    foreach(line IN LISTS lines)
      if(line MATCHES "include[ \t]*<dcmtk/")
        list(APPEND libs DCMTK::DCMTK)
        continue()
      endif()
      if(NOT line MATCHES "include[ \t]*\"([a-z_0-9]+)/(ui/)?")
        continue()
      endif()
      set(folder ${CMAKE_MATCH_1})
      set(ui ${CMAKE_MATCH_2})
      if(folder STREQUAL "dcmtk")
        set(lib DCMTK::DCMTK)
      elseif(folder STREQUAL "platform")
        set(lib kv_platform_core)
        if(ui)
          set(lib kv_platform_gui)
        endif()
      elseif(folder STREQUAL "base" OR folder STREQUAL "shell")
        set(lib kv_shell)
        if(ui)
          set(lib kv_shell_ui)
        endif()
      elseif(ui AND TARGET kv_${folder}_ui)
        set(lib kv_${folder}_ui)
      elseif(TARGET kv_${folder})
        set(lib kv_${folder})
      else()
        continue()
      endif()
      list(APPEND libs ${lib})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  list(REMOVE_ITEM libs ${target})
  if(libs)
    target_link_libraries(${target} ${scope} ${libs})
  endif()
endfunction()

# Precompiled headers: one set for Qt, one for DCMTK. Each header is compiled once, for the
# first target that asks, and reused by every later one: the Qt one is some hundred MB, and
# building it is a minute of compiler time each.
function(kv_precompile_once name header owner_property)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_property(owner GLOBAL PROPERTY ${owner_property})
  if(owner)
    target_precompile_headers(${name} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/${header})
    set_property(GLOBAL PROPERTY ${owner_property} ${name})
  endif()
endfunction()
function(kv_precompile_qt name)
  kv_precompile_once(${name} pch_qt.h KV_QT_PCH_OWNER)
endfunction()
# The test programs share one header of their own (test framework and Qt), compiled once for
# the test support library.
function(kv_precompile_tests name)
  if(name STREQUAL "kv_testsupport")
    target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_test.h)
  else()
    target_precompile_headers(${name} REUSE_FROM kv_testsupport)
  endif()
endfunction()
function(kv_precompile_dcmtk name)
  kv_precompile_once(${name} pch_dcmtk.h KV_DCMTK_PCH_OWNER)
endfunction()

# One test program per folder that has a tests/ sub-folder: <folder>_tests, registered with
# CTest after it is linked, one test per suite, "<folder>/<suite>", labelled with the folder.
function(kv_add_folder_tests)
  # What every test program shares: its main (a QApplication on the offscreen platform, a
  # private runtime folder) and small helpers. Defined here, beside the test programs, so that
  # its precompiled header sees the same Qt test definitions as theirs.
  add_library(kv_testsupport STATIC
    ${CMAKE_SOURCE_DIR}/platform/testsupport/test_main.cpp
    ${CMAKE_SOURCE_DIR}/platform/testsupport/test_support.cpp)
  target_link_libraries(kv_testsupport PUBLIC kv_platform_gui Qt6::Test GTest::gtest GTest::gmock)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/testsupport/test_support.cpp PROPERTIES
    COMPILE_DEFINITIONS KV_TEST_INSTALL_DIR_VALUE="${CMAKE_BINARY_DIR}/test-install")
  kv_unsanitized_code(kv_testsupport)
  kv_precompile_tests(kv_testsupport)
  set(qpa "offscreen:configfile=${CMAKE_SOURCE_DIR}/scripts/offscreen-1280x1024.json")
  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/*/tests)
  foreach(d IN LISTS dirs)
    get_filename_component(folder ${d} DIRECTORY)
    if(KV_TEST_FOLDERS AND NOT folder IN_LIST KV_TEST_FOLDERS)
      continue()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp)
    if(NOT sources)
      continue()
    endif()
    set(exe ${folder}_tests)
    # A folder's tests link the floors their files include (and the files of the fixtures they
    # borrow from other folders' tests, compiled in with them), not the whole program: touching
    # a floor relinks only the tests that reach it.
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.h)
    set(scanned)
    set(queue ${sources} ${headers})
    while(queue)
      list(POP_FRONT queue file)
      if(file IN_LIST scanned)
        continue()
      endif()
      list(APPEND scanned ${file})
      file(STRINGS ${file} borrowed REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_0-9/]+/tests/[^\"]+\"")
      foreach(line IN LISTS borrowed)
        if(line MATCHES "\"(([^\"]+)\\.h)\"" AND EXISTS ${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1})
          list(APPEND queue ${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1})
          set(fixture ${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_2}.cpp)
          if(EXISTS ${fixture} AND NOT fixture IN_LIST sources)
            list(APPEND sources ${fixture})
            list(APPEND queue ${fixture})
          endif()
        endif()
      endforeach()
    endwhile()
    add_executable(${exe} ${sources})
    target_link_libraries(${exe} PRIVATE kv_testsupport)
    kv_link_included(${exe} PRIVATE ${scanned})
    target_compile_definitions(${exe} PRIVATE
      KV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/${d}/data"
      KV_TEST_INSTALL_DIR="${CMAKE_BINARY_DIR}/test-install")
    kv_unsanitized_code(${exe})
    kv_precompile_tests(${exe})
    # Test classes of fixtures in anonymous namespaces, seen from a unity source.
    target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
    set(suites ${CMAKE_BINARY_DIR}/test-suites/${exe}.cmake)
    # Each workflow test runs a whole day of the program: each is an entry of its own.
    set(each_test OFF)
    if(folder STREQUAL "workflows")
      set(each_test ON)
    endif()
    add_custom_command(TARGET ${exe} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${exe}> -DFOLDER=${folder} -DOUTPUT=${suites} -DEACH_TEST=${each_test}
        -DQPA=${qpa} -DSCRIPTS=${CMAKE_SOURCE_DIR}/scripts -DTIMEOUT=900
        -P ${CMAKE_SOURCE_DIR}/cmake/test_suites.cmake
      VERBATIM)
    set(include ${CMAKE_BINARY_DIR}/test-suites/${exe}_include.cmake)
    file(WRITE ${include} "if(EXISTS [=[${suites}]=])\n  include([=[${suites}]=])\nelse()\n"
      "  add_test([=[${exe}_NOT_BUILT]=] [=[${exe}_NOT_BUILT]=])\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
  endforeach()
  # A SANE backend of the scanner tests that answers as a test sets it; SANE's dll backend finds
  # it through LD_LIBRARY_PATH under its library name.
  if(TARGET platform_tests)
    add_library(sane-kvtest MODULE ${CMAKE_SOURCE_DIR}/platform/tests/sane_backend/kvtest_backend.c)
    set_target_properties(sane-kvtest PROPERTIES PREFIX "lib" SUFFIX ".so.1"
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-sane)
    add_dependencies(platform_tests sane-kvtest)
    target_compile_definitions(platform_tests PRIVATE KV_TEST_SANE_BACKEND_DIR="${CMAKE_BINARY_DIR}/test-sane")
  endif()
  # The smoke tests start the installed program: install it into the build tree first.
  add_test(NAME install_for_tests
    COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/test-install
      -P ${CMAKE_SOURCE_DIR}/cmake/fresh_install.cmake)
  set_tests_properties(install_for_tests PROPERTIES FIXTURES_SETUP kv_install LABELS install)
  # The floors of the source tree (scripts/check-floors.sh): app/ is included by no other
  # folder, the floors below the subsystems include none of them, the subsystems include only
  # down the order of cmake/floors.cmake, and no built library uses what only a later one defines.
  add_test(NAME include_floors COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-floors.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(include_floors PROPERTIES LABELS floors)
  # What keeps the product code readable: no function over 130 lines, no operating mode,
  # sub-mode or open mode compared with a number where shell/start_word.h names it, no command id
  # written as a number where shell/command_ids.h names it, every file in its folder's namespace
  # and its #include lines in order.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME long_functions COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/long-functions.py ${CMAKE_SOURCE_DIR})
  add_test(NAME mode_numbers COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/mode-numbers.py ${CMAKE_SOURCE_DIR})
  add_test(NAME command_numbers COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/command-numbers.py ${CMAKE_SOURCE_DIR})
  add_test(NAME namespaces COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/namespaces.py ${CMAKE_SOURCE_DIR})
  add_test(NAME include_order COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/include-order.py ${CMAKE_SOURCE_DIR})
  # A patient's name, place and order text reach every screen, print and file as sent or typed:
  # no file but those scripts/patient-texts.py allows reads their code-page fields directly.
  add_test(NAME patient_texts COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/patient-texts.py ${CMAKE_SOURCE_DIR})
  # The checks themselves find what each is for in a planted tree.
  add_test(NAME floors_checks COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/tests/floors_checks_test.py)
  set_tests_properties(long_functions mode_numbers command_numbers namespaces include_order patient_texts floors_checks
    PROPERTIES LABELS floors)
endfunction()
