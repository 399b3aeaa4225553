# Run at every build (cmake -P): records the version of the Setup.exe built (the project's,
# which its version block states; the toolkit's own is TOOLKIT_VERSION, and quembos --version
# names both), the commit built and its time in the build-info file, which the installed tools
# read where there is no git. The time is what a
# release from the checkout takes as SOURCE_DATE_EPOCH, so a release made by the installed
# tools gives the same bytes. Without a git checkout (sources from a tarball) the commit is
# unknown and the time is SOURCE_DATE_EPOCH's, if set. The file is rewritten only when its
# text changes, so nothing that depends on it is rebuilt for nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -P build-info.cmake
set(commit unknown)
set(commit_time "$ENV{SOURCE_DATE_EPOCH}")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%H%n%ct
    OUTPUT_VARIABLE log RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND log MATCHES "^([0-9a-f]+)\n([0-9]+)$")
    set(commit ${CMAKE_MATCH_1})
    set(commit_time ${CMAKE_MATCH_2})
    # Built from changes that no commit holds: the commit alone would not say what this is.
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes ERROR_QUIET)
    if(NOT changes STREQUAL "")
      string(APPEND commit "-dirty")
    endif()
  endif()
endif()
set(text "version=${VERSION}\ncommit=${commit}\ncommit_time=${commit_time}\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
