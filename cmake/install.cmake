# An installation is one folder: the program, our outside stand-ins and the default
# settings files. Settings files already there are kept (they are the site's own).
install(TARGETS kolvanto RUNTIME DESTINATION .)
install(CODE "set(KV_DEFAULTS_DIR \"${CMAKE_SOURCE_DIR}/resources/defaults\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_defaults.cmake)

# The SMPTE monitor test pattern, drawn at build time by our generator.
add_executable(smpte-pattern ${CMAKE_SOURCE_DIR}/scripts/smpte_pattern.cpp)
target_link_libraries(smpte-pattern PRIVATE ZLIB::ZLIB)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/SMPTE1K.PGZ
                   COMMAND smpte-pattern ${CMAKE_BINARY_DIR}/SMPTE1K.PGZ
                   DEPENDS smpte-pattern VERBATIM)
add_custom_target(smpte_pattern ALL DEPENDS ${CMAKE_BINARY_DIR}/SMPTE1K.PGZ)
install(FILES ${CMAKE_BINARY_DIR}/SMPTE1K.PGZ DESTINATION .)

# The viewer CD's folders: its commands are offered only once they exist.
install(DIRECTORY DESTINATION viewcd/patpic)
install(DIRECTORY DESTINATION viewcd/DICOM)
