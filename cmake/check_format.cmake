cmake_minimum_required(VERSION 3.25)
# cmake -DROOT=<source dir> -P check_format.cmake
# Fails when a C or C++ file under src/, tests/ or bench/ differs from the
# project's clang-format style (`make format` applies it).
find_program(CLANG_FORMAT clang-format REQUIRED)
file(GLOB_RECURSE _files
     ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.c
     ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
     ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${_files}
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error:[^\n]*" _lines "${_err}")
  list(LENGTH _lines _n)
  list(SUBLIST _lines 0 20 _shown)
  list(JOIN _shown "\n" _text)
  message(FATAL_ERROR "${_n} place(s) differ from the code style (run `make format`):\n${_text}")
endif()
