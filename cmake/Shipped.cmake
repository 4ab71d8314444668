# The files a new program directory gets on the first run (share/), copied next to the binary in the
# build tree and installed under <prefix>/share/zxpulse; the binary looks in both places.
file(GLOB shipped_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/share/*)
set(shipped_outputs)
foreach(file IN LISTS shipped_files)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/share/${name}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${CMAKE_BINARY_DIR}/share/${name}
                     DEPENDS ${file})
  list(APPEND shipped_outputs ${CMAKE_BINARY_DIR}/share/${name})
endforeach()
# ZX.WIN is written from its source text by the project's tool, which adds the check values.
set(zxwin_output ${CMAKE_BINARY_DIR}/share/ZX.WIN)
add_custom_command(OUTPUT ${zxwin_output}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share
                   COMMAND make_zxwin ${CMAKE_SOURCE_DIR}/share-src/zxwin.txt ${zxwin_output}
                   DEPENDS make_zxwin ${CMAKE_SOURCE_DIR}/share-src/zxwin.txt
                   COMMENT "Writing ZX.WIN")
list(APPEND shipped_outputs ${zxwin_output})
add_custom_target(shipped_files ALL DEPENDS ${shipped_outputs})
add_dependencies(zxpulse shipped_files)

include(GNUInstallDirs)
install(TARGETS zxpulse RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The protocol batch files are programs: they keep their execute bit.
set(shipped_programs ${shipped_files})
list(FILTER shipped_programs INCLUDE REGEX "/[A-Z][A-Z](RX|TX)$")
set(shipped_data ${shipped_files})
list(FILTER shipped_data EXCLUDE REGEX "/[A-Z][A-Z](RX|TX)$")
install(FILES ${shipped_data} ${zxwin_output} DESTINATION ${CMAKE_INSTALL_DATADIR}/zxpulse)
install(PROGRAMS ${shipped_programs} DESTINATION ${CMAKE_INSTALL_DATADIR}/zxpulse)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
