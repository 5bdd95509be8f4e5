# `make install`: the suite folder (the program files, copied as built so that their
# stamped header words stay, and the demo files) in lib/tessolo, links to the programs in
# bin, vamtool itself in bin (a plain command, not one of the suite's program files), and
# the manual pages and vamtool's bash completion.
set(SUITE_INSTALL_DIR lib/tessolo)
set(SUITE_BIN_DIR bin)
set(SUITE_MAN_DIR share/man/man1)
install(PROGRAMS $<TARGET_FILE:vamdo> $<TARGET_FILE:vamre> $<TARGET_FILE:vammid>
        $<TARGET_FILE:zenset>
        DESTINATION ${SUITE_INSTALL_DIR})
install(FILES ${SUITE_DIR}/DEMO.SNG ${SUITE_DIR}/DEMO.PTN ${SUITE_DIR}/DEMO.MID
        DESTINATION ${SUITE_INSTALL_DIR})
install(PROGRAMS $<TARGET_FILE:vamtool> DESTINATION ${SUITE_BIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/vamdo.1 ${PROJECT_SOURCE_DIR}/doc/zenset.1
        ${PROJECT_SOURCE_DIR}/doc/vamtool.1 DESTINATION ${SUITE_MAN_DIR})
# The bash completion where bash-completion looks for it: its completionsdir under this
# prefix (share/bash-completion/completions), named after the command.
set(SUITE_COMPLETION_DIR share/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --define-variable=datadir=@DATADIR@
                          --variable=completionsdir bash-completion
                  OUTPUT_VARIABLE completions OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE completions_result ERROR_QUIET)
  if(completions_result EQUAL 0 AND completions MATCHES "^@DATADIR@/(.+)$")
    set(SUITE_COMPLETION_DIR share/${CMAKE_MATCH_1})
  endif()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/doc/vamtool.bash-completion DESTINATION ${SUITE_COMPLETION_DIR}
        RENAME vamtool)
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/${SUITE_BIN_DIR}\")
  foreach(program vamdo vamre vammid zenset)
    file(CREATE_LINK ../${SUITE_INSTALL_DIR}/\${program}.exe
         \"\${root}/${SUITE_BIN_DIR}/\${program}\" SYMBOLIC)
  endforeach()
  file(CREATE_LINK vamdo.1 \"\${root}/${SUITE_MAN_DIR}/vamre.1\" SYMBOLIC)
  file(CREATE_LINK vamdo.1 \"\${root}/${SUITE_MAN_DIR}/vammid.1\" SYMBOLIC)
  message(STATUS \"Linked: \${root}/${SUITE_BIN_DIR}/vamdo, vamre, vammid, zenset; man1/vamre.1, vammid.1\")
")
