# The author's tools as an installed command: cmake --install build --prefix PREFIX gives
#   PREFIX/bin/quembos
#   PREFIX/share/quembos/            the programs the tools run, the helpers, the sample, the
#                                    simulated HotSync users, the help texts, build-info
#   PREFIX/share/man/man1/quembos.1
#   PREFIX/share/doc/quembos/README.md
# The installed tools need none of the build: no compiler, no CMake, no git (build-info holds
# what they would ask git), and they find everything from the command's own place.

# At every build, so that it names the commit the programs were built from.
add_custom_target(build_info ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DOUTPUT=${CMAKE_BINARY_DIR}/build-info -DVERSION=${PROJECT_VERSION}
    -P ${PROJECT_SOURCE_DIR}/cmake/build-info.cmake
  BYPRODUCTS ${CMAKE_BINARY_DIR}/build-info
  COMMENT "Recording the commit built in build-info")

# The manual page from the help texts: the command's own first, then the sub-commands'.
set(quembos_help_dir ${PROJECT_SOURCE_DIR}/scripts/help)
file(GLOB quembos_help_texts CONFIGURE_DEPENDS ${quembos_help_dir}/*.txt)
list(REMOVE_ITEM quembos_help_texts ${quembos_help_dir}/quembos.txt)
set(quembos_subcommand_texts)
foreach(name init check try release)
  if(${quembos_help_dir}/${name}.txt IN_LIST quembos_help_texts)
    list(APPEND quembos_subcommand_texts ${quembos_help_dir}/${name}.txt)
  endif()
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/quembos.1
  COMMAND python3 ${PROJECT_SOURCE_DIR}/tools/manpage.py ${CMAKE_BINARY_DIR}/quembos.1
    ${PROJECT_VERSION} ${quembos_help_dir}/quembos.txt ${quembos_subcommand_texts}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/manpage.py ${quembos_help_dir}/quembos.txt
    ${quembos_subcommand_texts}
  COMMENT "Making the manual page quembos.1 from the help texts")
add_custom_target(manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/quembos.1)

set(quembos_share share/quembos)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/quembos DESTINATION bin)
install(FILES $<TARGET_FILE:Setup> $<TARGET_FILE:check> $<TARGET_FILE:InstAide>
  $<TARGET_FILE:UserData> $<TARGET_FILE:uidrive> ${CMAKE_BINARY_DIR}/build-info
  DESTINATION ${quembos_share})
# Every file the sub-commands source or run.
install(PROGRAMS
  ${PROJECT_SOURCE_DIR}/scripts/check.sh
  ${PROJECT_SOURCE_DIR}/scripts/try.sh
  ${PROJECT_SOURCE_DIR}/scripts/release.sh
  ${PROJECT_SOURCE_DIR}/scripts/release_tools.py
  ${PROJECT_SOURCE_DIR}/scripts/quembos_init.py
  DESTINATION ${quembos_share}/scripts)
install(FILES
  ${PROJECT_SOURCE_DIR}/scripts/paths.sh
  ${PROJECT_SOURCE_DIR}/scripts/wine-env.sh
  ${PROJECT_SOURCE_DIR}/scripts/outdir.sh
  ${PROJECT_SOURCE_DIR}/scripts/usage.sh
  DESTINATION ${quembos_share}/scripts)
install(FILES ${quembos_help_dir}/quembos.txt ${quembos_subcommand_texts}
  DESTINATION ${quembos_share}/scripts/help)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample DESTINATION ${quembos_share})
install(FILES ${PROJECT_SOURCE_DIR}/demo/HotSync.ini DESTINATION ${quembos_share}/demo)
install(FILES ${CMAKE_BINARY_DIR}/quembos.1 DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/quembos)
