# An installation is one folder: the program, our outside stand-ins and the default
# settings files. Settings files already there are kept (they are the site's own).
install(TARGETS kolvanto RUNTIME DESTINATION .)
install(CODE "
  file(GLOB defaults \"${CMAKE_SOURCE_DIR}/resources/defaults/*\")
  foreach(f IN LISTS defaults)
    get_filename_component(n \${f} NAME)
    if(NOT EXISTS \"\${CMAKE_INSTALL_PREFIX}/\${n}\")
      file(INSTALL \${f} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
    endif()
  endforeach()
")
