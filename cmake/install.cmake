# The author's tools as an installed command: cmake --install build --prefix PREFIX gives
#   PREFIX/bin/quembos                      the launcher of the toolkit
#   PREFIX/share/quembos/                   the programs the tools run, build-info, the sample,
#                                           the simulated HotSync users (demo/HotSync.ini)
#   PREFIX/share/quembos/toolkit/           the toolkit: launch.py and the package quembos/,
#                                           sources only (Python runs it with -B: no bytecode
#                                           is written or shipped)
#   PREFIX/share/man/man1/quembos.1         made from the toolkit's argparse definitions
#   PREFIX/share/man/man7/quembos-check-output.7   made from checker/README.md
#   PREFIX/share/doc/quembos-tools/         README.md, copyright, changelog
# The installed tools need none of the build: no compiler, no CMake, no git (build-info holds
# what they would ask git), and they find everything from the command's own place.

# At every build, so that it names the commit the programs were built from.
add_custom_target(build_info ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DOUTPUT=${CMAKE_BINARY_DIR}/build-info -DVERSION=${PROJECT_VERSION}
    -P ${PROJECT_SOURCE_DIR}/cmake/build-info.cmake
  BYPRODUCTS ${CMAKE_BINARY_DIR}/build-info
  COMMENT "Recording the commit built in build-info")

# The manual pages. Their date is the commit's (build-info's), so they are made again when it
# changes, and when the definitions they are made from do.
file(GLOB_RECURSE quembos_toolkit_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/toolkit/quembos/*.py)
set(quembos_manpage python3 -B ${PROJECT_SOURCE_DIR}/tools/manpage.py)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/quembos.1
  COMMAND ${quembos_manpage} quembos ${CMAKE_BINARY_DIR}/build-info ${CMAKE_BINARY_DIR}/quembos.1
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/manpage.py ${quembos_toolkit_sources}
    ${CMAKE_BINARY_DIR}/build-info
  COMMENT "Making the manual page quembos.1 from the toolkit's command line")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/quembos-check-output.7
  COMMAND ${quembos_manpage} check-output ${PROJECT_SOURCE_DIR}/checker/README.md
    ${CMAKE_BINARY_DIR}/build-info ${CMAKE_BINARY_DIR}/quembos-check-output.7
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/manpage.py ${PROJECT_SOURCE_DIR}/checker/README.md
    ${PROJECT_SOURCE_DIR}/toolkit/quembos/__init__.py ${CMAKE_BINARY_DIR}/build-info
  COMMENT "Making the manual page quembos-check-output.7 from checker/README.md")
add_custom_target(manpage ALL
  DEPENDS ${CMAKE_BINARY_DIR}/quembos.1 ${CMAKE_BINARY_DIR}/quembos-check-output.7)
add_dependencies(manpage build_info)

set(quembos_share share/quembos)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/quembos DESTINATION bin)
install(FILES $<TARGET_FILE:Setup> $<TARGET_FILE:check> $<TARGET_FILE:InstAide>
  $<TARGET_FILE:UserData> $<TARGET_FILE:uidrive> ${CMAKE_BINARY_DIR}/build-info
  DESTINATION ${quembos_share})
install(FILES ${PROJECT_SOURCE_DIR}/toolkit/launch.py DESTINATION ${quembos_share}/toolkit)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/toolkit/quembos DESTINATION ${quembos_share}/toolkit
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample DESTINATION ${quembos_share})
install(FILES ${PROJECT_SOURCE_DIR}/demo/HotSync.ini DESTINATION ${quembos_share}/demo)
install(FILES ${CMAKE_BINARY_DIR}/quembos.1 DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/quembos-check-output.7 DESTINATION share/man/man7)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
  ${PROJECT_SOURCE_DIR}/packaging/changelog DESTINATION share/doc/quembos-tools)
