# Writes OUTPUT, a header that names the commit the build was made from
# (CLP_BUILD_COMMIT: the first 12 hexadecimal digits of the source tree's
# HEAD, "unknown" outside a git checkout), for the programs' --version. Run
# at every build (src/CLP/CMakeLists.txt); the file is written only when the
# commit changed, so that an unchanged tree rebuilds nothing.
#
#   cmake -DSOURCE=<source tree> -DOUTPUT=<header> -P BuildCommit.cmake
set(_commit unknown)
find_program(_git git)
if(_git)
  execute_process(COMMAND ${_git} -C ${SOURCE} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE _head OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _result ERROR_QUIET)
  if(_result EQUAL 0 AND _head MATCHES "^[0-9a-f]+$")
    set(_commit ${_head})
  endif()
endif()
set(_text "// Written by cmake/BuildCommit.cmake at each build.\n#pragma once\n#define CLP_BUILD_COMMIT \"${_commit}\"\n")
set(_old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE ${OUTPUT} "${_text}")
endif()
