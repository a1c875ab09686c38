# Message catalogues: resources/lang/<ll>/<domain>.po compiled at build time into
# <build>/lang/<ll>/LC_MESSAGES/<domain>.mo and installed as lang/<ll>/LC_MESSAGES/<domain>.mo,
# where the program binds its catalogue folder (the "lang" folder of the root folder).
find_program(KV_MSGFMT msgfmt REQUIRED)

function(kv_message_catalogues)
  file(GLOB_RECURSE pos CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/resources/lang
       ${CMAKE_SOURCE_DIR}/resources/lang/*.po)
  set(outputs)
  foreach(po IN LISTS pos)
    get_filename_component(language ${po} DIRECTORY)
    get_filename_component(domain ${po} NAME_WE)
    set(folder ${CMAKE_BINARY_DIR}/lang/${language}/LC_MESSAGES)
    set(mo ${folder}/${domain}.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${KV_MSGFMT} --check -o ${mo} ${CMAKE_SOURCE_DIR}/resources/lang/${po}
      DEPENDS ${CMAKE_SOURCE_DIR}/resources/lang/${po}
      COMMENT "Compiling catalogue ${language}/${domain}"
      VERBATIM)
    install(FILES ${mo} DESTINATION lang/${language}/LC_MESSAGES)
    list(APPEND outputs ${mo})
  endforeach()
  add_custom_target(kv_catalogues ALL DEPENDS ${outputs})
  # The program and the tests that read the installed catalogues come with them.
  add_dependencies(kolvanto kv_catalogues)
endfunction()

kv_message_catalogues()
