# Installs the default settings files of resources/defaults into CMAKE_INSTALL_PREFIX (run at
# install time with KV_DEFAULTS_DIR set). Files already there are the site's own and are kept.
# "@WORKSTATION@" in a default names this computer: the patient journals propose it as the
# workstation until the user enters another.
cmake_host_system_information(RESULT kv_host QUERY HOSTNAME)
if(kv_host STREQUAL "")
  set(kv_host "KOLVANTO")
endif()
file(GLOB kv_defaults "${KV_DEFAULTS_DIR}/*")
foreach(f IN LISTS kv_defaults)
  get_filename_component(n "${f}" NAME)
  set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${n}")
  if(EXISTS "${target}")
    continue()
  endif()
  file(READ "${f}" text)
  string(REPLACE "@WORKSTATION@" "${kv_host}" text "${text}")
  message(STATUS "Installing: ${target}")
  file(WRITE "${target}" "${text}")
endforeach()
