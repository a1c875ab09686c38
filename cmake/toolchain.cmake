# Compiler cache, linker, warnings and sanitizers.
find_program(KV_CCACHE ccache)
if(KV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KV_CCACHE})
  # Lets ccache hash the precompiled header instead of bypassing it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fpch-preprocess)
  endif()
endif()

find_program(KV_MOLD mold)
if(KV_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Every optimised build type is -O3: GCC 12 vectorises the pixel loops (the multiscale levels, the
# windows, the conversions) only there, about 4x faster than at -O2; the program users run is the
# one the benchmarks time.
foreach(lang C CXX)
  foreach(type RELWITHDEBINFO RELEASE MINSIZEREL)
    string(REGEX REPLACE "-O[0-9s]" "-O3" CMAKE_${lang}_FLAGS_${type} "${CMAKE_${lang}_FLAGS_${type}}")
  endforeach()
endforeach()

add_compile_options(-Wall -Wextra
  "-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=."
  "-fdebug-prefix-map=${CMAKE_BINARY_DIR}=build")
# A warning fails the build, the linker's too, in every build the Makefile makes (it sets this):
# they have none, so a new one is mended, or, where the compiler is wrong, silenced at the line it
# names with the reason. A plain CMake build, as a distribution's package build is, only shows
# them: another compiler's new warning is no reason for its build to stop.
option(KV_WARNINGS_FAIL "A compiler or linker warning fails the build" OFF)
if(KV_WARNINGS_FAIL)
  set(CMAKE_COMPILE_WARNING_AS_ERROR ON)
  add_link_options(-Wl,--fatal-warnings)
endif()

# The program's code is compiled with the sanitizers; the test programs' own code only links
# their run-time (kv_unsanitized_code): instrumenting test bodies and the test framework made
# up most of the test build's compile time and checks nothing of the program.
set(KV_SANITIZE_COMPILE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
if(KV_SANITIZE)
  add_compile_options(${KV_SANITIZE_COMPILE_FLAGS} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# Debian's compiler links with --as-needed except when a sanitizer is given; every build says it
# itself, so that the test build drops the same unreferenced libraries as the program users run
# (a library that only registers itself through a static object is lost in both or in neither).
add_link_options(-Wl,--as-needed)
function(kv_unsanitized_code target)
  get_target_property(opts ${target} COMPILE_OPTIONS)
  if(opts)
    list(REMOVE_ITEM opts ${KV_SANITIZE_COMPILE_FLAGS})
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${opts}")
  endif()
endfunction()

# Several sources of a target compiled as one unit: the headers are read and their inline code
# generated once per batch instead of once per file.
option(KV_UNITY "Compile the sources of a target in batches" ON)
set(CMAKE_UNITY_BUILD ${KV_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
