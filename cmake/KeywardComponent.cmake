# keyward_component(<name>
#     [PROGRAM <output name> | SHARED <output name> | HEADER_ONLY] [OWN_INSTALL]
#     [DEPS <component>...]          components this one builds on (lower layers only)
#     [PKGS <pkg-config module>...]   Debian packages, by pkg-config name
#     [LIBS <library>...]             other libraries (pthread, dl, ...)
#     [TEST_DEPS <target>...]         extra libraries for the tests only
#     [TEST_PKGS <pkg-config module>...])
#
# Declares the component that lives in the calling folder: every *.cpp of the
# folder (not of tests/) goes into one target, a static library unless PROGRAM
# or SHARED is given. Every tests/*_test.cpp goes into "<name>_tests", a
# GoogleTest program registered with CTest. Includes are written from src/.
# A program's entry point lives in main.cpp, which is left out of the
# component's library so that its tests can link everything else.
# Programs and shared libraries are installed by `cmake --install`: the
# service's programs (KEYWARD_SERVICE_PROGRAMS) into the fixed folder
# KEYWARD_SERVICE_BIN_DIR that the daemon and the installation tool name for
# them, every other program into CMAKE_INSTALL_BINDIR, shared libraries into
# CMAKE_INSTALL_LIBDIR (OWN_INSTALL: none, cmake/KeywardInstall.cmake holds
# the component's own rule), each through keyward_install below. Each
# installed target joins the target `deliverables`, which builds them all.
#
# Every fuzz/<target>_fuzz.cpp of the folder is a fuzz target: a source that
# defines LLVMFuzzerTestOneInput (and may define LLVMFuzzerInitialize). In the
# test build it is linked with a replay driver and CTest runs it over its
# committed corpus, fuzz/corpus/<target>/, under the build's sanitizers. With
# KEYWARD_FUZZ (clang, `make fuzz`) it is linked with libFuzzer instead.

set(KEYWARD_SRC_ROOT ${CMAKE_CURRENT_LIST_DIR}/../src)
get_filename_component(KEYWARD_SRC_ROOT ${KEYWARD_SRC_ROOT} ABSOLUTE)
set_property(GLOBAL PROPERTY KEYWARD_COMPONENTS "")

# Installs `source` (a path or a generator expression) as `path` (a relative
# path lies under the prefix) with `mode` (octal), by the install script's
# steps (cmake/KeywardInstallSteps.cmake): made beside its place and renamed
# over it. `ARGN` are more options of scripts/install-file.
function(keyward_install mode source path)
  install(CODE "keyward_install_file(${mode} \"${source}\" \"${path}\" ${ARGN})")
endfunction()

function(_keyward_pkg_target out pkg)
  string(MAKE_C_IDENTIFIER "${pkg}" _id)
  if(NOT TARGET keyward_pkg_${_id})
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KWPKG_${_id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    add_library(keyward_pkg_${_id} INTERFACE IMPORTED GLOBAL)
    target_link_libraries(keyward_pkg_${_id} INTERFACE PkgConfig::KWPKG_${_id})
  endif()
  set(${out} keyward_pkg_${_id} PARENT_SCOPE)
endfunction()

function(_keyward_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KEYWARD_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(keyward_component name)
  cmake_parse_arguments(KC "HEADER_ONLY;OWN_INSTALL" "PROGRAM;SHARED" "DEPS;PKGS;LIBS;TEST_DEPS;TEST_PKGS" ${ARGN})
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH _rel ${KEYWARD_SRC_ROOT} ${_dir})

  set(_pkg_targets "")
  foreach(p IN LISTS KC_PKGS)
    _keyward_pkg_target(_t ${p})
    list(APPEND _pkg_targets ${_t})
  endforeach()

  file(GLOB _sources CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.c)
  set(_main "")
  if(KC_PROGRAM)
    set(_main ${_dir}/main.cpp)
    list(REMOVE_ITEM _sources ${_main})
  endif()

  # The library part of the component (for a program: everything but main).
  if(KC_HEADER_ONLY OR NOT _sources)
    add_library(${name} INTERFACE)
    set(_scope INTERFACE)
  elseif(KC_SHARED)
    add_library(${name} SHARED ${_sources})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${KC_SHARED}
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
    set(_scope PUBLIC)
  else()
    add_library(${name} STATIC ${_sources})
    set(_scope PUBLIC)
  endif()
  if(NOT _scope STREQUAL "INTERFACE")
    _keyward_flags(${name})
  endif()
  target_include_directories(${name} ${_scope} ${KEYWARD_SRC_ROOT})
  target_link_libraries(${name} ${_scope} ${KC_DEPS} ${_pkg_targets} ${KC_LIBS})

  if(KC_PROGRAM)
    add_executable(${name}_program ${_main})
    set_target_properties(${name}_program PROPERTIES OUTPUT_NAME ${KC_PROGRAM}
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    target_link_libraries(${name}_program PRIVATE ${name})
    _keyward_flags(${name}_program)
    if(KC_PROGRAM IN_LIST KEYWARD_SERVICE_PROGRAMS)
      set(_bin ${KEYWARD_SERVICE_BIN_DIR})
    else()
      set(_bin ${CMAKE_INSTALL_BINDIR})
    endif()
    keyward_install(0755 $<TARGET_FILE:${name}_program> ${_bin}/${KC_PROGRAM})
    set_property(GLOBAL APPEND PROPERTY KEYWARD_DELIVERABLES ${name}_program)
  elseif(KC_SHARED)
    if(NOT KC_OWN_INSTALL)
      keyward_install(0644 $<TARGET_FILE:${name}> ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${name}>)
    endif()
    set_property(GLOBAL APPEND PROPERTY KEYWARD_DELIVERABLES ${name})
  endif()

  # A fuzz build makes the fuzz targets and what they link, nothing else
  # (not every component compiles with the fuzzing compiler).
  if(KEYWARD_FUZZ)
    if(NOT _scope STREQUAL "INTERFACE")
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    if(KC_PROGRAM)
      set_target_properties(${name}_program PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endif()

  _keyward_fuzz_targets(${name} ${_dir})

  set_property(GLOBAL APPEND PROPERTY KEYWARD_COMPONENTS ${name})
  set_property(GLOBAL PROPERTY KEYWARD_COMPONENT_${name}_DIR ${_rel})
  set_property(GLOBAL PROPERTY KEYWARD_COMPONENT_${name}_DEPS ${KC_DEPS})
  set_property(GLOBAL PROPERTY KEYWARD_COMPONENT_${name}_TEST_DEPS ${KC_TEST_DEPS})

  set(_tested ${KEYWARD_TESTS})
  if(KEYWARD_I386 AND NOT name IN_LIST KEYWARD_I386_TESTED)
    set(_tested OFF)
  endif()
  if(_tested)
    file(GLOB _tests CONFIGURE_DEPENDS ${_dir}/tests/*_test.cpp)
    if(_tests)
      file(GLOB _test_helpers CONFIGURE_DEPENDS ${_dir}/tests/*.cpp)
      add_executable(${name}_tests ${_test_helpers})
      _keyward_flags(${name}_tests)
      set(_test_pkg_targets "")
      foreach(p IN LISTS KC_TEST_PKGS)
        _keyward_pkg_target(_t ${p})
        list(APPEND _test_pkg_targets ${_t})
      endforeach()
      target_link_libraries(${name}_tests PRIVATE ${name} ${KC_TEST_DEPS} ${_test_pkg_targets}
                            GTest::gmock keyward_gtest_main)
      target_compile_definitions(${name}_tests PRIVATE
          KEYWARD_TEST_DATA_DIR="${_dir}/tests/data" KEYWARD_BINARY_DIR="${CMAKE_BINARY_DIR}")
      gtest_discover_tests(${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                           DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()

# The folders of component `c` and of every component it builds on
# (directly or through their dependencies), and of `extra` besides.
function(_keyward_closure_dirs out c extra)
  get_property(_components GLOBAL PROPERTY KEYWARD_COMPONENTS)
  set(_todo ${c} ${extra})
  set(_seen "")
  while(_todo)
    list(POP_FRONT _todo _x)
    if(_x IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_x})
    get_property(_xd GLOBAL PROPERTY KEYWARD_COMPONENT_${_x}_DEPS)
    foreach(y IN LISTS _xd)
      if(y IN_LIST _components)
        list(APPEND _todo ${y})
      endif()
    endforeach()
  endwhile()
  _keyward_component_dirs(_text "${_seen}")
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# The folders of the components among `names`, joined by commas.
function(_keyward_component_dirs out names)
  get_property(_components GLOBAL PROPERTY KEYWARD_COMPONENTS)
  set(_dirs "")
  foreach(s IN LISTS names)
    if(s IN_LIST _components)
      get_property(_sd GLOBAL PROPERTY KEYWARD_COMPONENT_${s}_DIR)
      list(APPEND _dirs ${_sd})
    endif()
  endforeach()
  list(JOIN _dirs "," _text)
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# Adds a CTest case that fails when a component includes a header of a
# component that it does not build on (directly or through its dependencies;
# its tests and fuzz targets also on its test-only dependencies), and one
# that fails when the README's layer table differs from the layers the
# components' DEPS give.
function(keyward_layer_check)
  get_property(_components GLOBAL PROPERTY KEYWARD_COMPONENTS)
  set(_manifest "")
  foreach(c IN LISTS _components)
    get_property(_d GLOBAL PROPERTY KEYWARD_COMPONENT_${c}_DIR)
    get_property(_test_deps GLOBAL PROPERTY KEYWARD_COMPONENT_${c}_TEST_DEPS)
    _keyward_closure_dirs(_dirs_text ${c} "")
    _keyward_closure_dirs(_test_dirs_text ${c} "${_test_deps}")
    string(APPEND _manifest "${_d}|${_dirs_text}|${_test_dirs_text}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${_manifest}")
  # Each component's folder and the folders of the components in its DEPS,
  # from which the README's layer table is held to the code.
  set(_deps_manifest "")
  foreach(c IN LISTS _components)
    get_property(_d GLOBAL PROPERTY KEYWARD_COMPONENT_${c}_DIR)
    get_property(_deps GLOBAL PROPERTY KEYWARD_COMPONENT_${c}_DEPS)
    _keyward_component_dirs(_dep_text "${_deps}")
    string(APPEND _deps_manifest "${_d}|${_dep_text}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layer_deps.txt "${_deps_manifest}")
  add_test(NAME style.clang_format
           COMMAND ${CMAKE_COMMAND} -DROOT=${KEYWARD_SRC_ROOT}/..
                   -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_format.cmake)
  add_test(NAME layers.includes_follow_dependencies
           COMMAND ${CMAKE_COMMAND} -DSRC=${KEYWARD_SRC_ROOT} -DMANIFEST=${CMAKE_BINARY_DIR}/layers.txt
                   -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_layers.cmake)
  add_test(NAME readme.layer_table_follows_dependencies
           COMMAND ${CMAKE_COMMAND} -DREADME=${KEYWARD_SRC_ROOT}/../README.md
                   -DMANIFEST=${CMAKE_BINARY_DIR}/layer_deps.txt
                   -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_layer_table.cmake)
endfunction()

# The fuzz targets of a component (see keyward_component above).
function(_keyward_fuzz_targets name dir)
  file(GLOB _fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/*_fuzz.cpp)
  foreach(_src IN LISTS _fuzzers)
    get_filename_component(_target ${_src} NAME_WE)
    set(_corpus ${dir}/fuzz/corpus/${_target})
    if(KEYWARD_FUZZ)
      add_executable(${_target} ${_src})
      target_link_options(${_target} PRIVATE -fsanitize=fuzzer)
      set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
      set_property(GLOBAL APPEND PROPERTY KEYWARD_FUZZERS "${_target}|${_corpus}")
    elseif(KEYWARD_TESTS AND NOT KEYWARD_I386)
      add_executable(${_target} ${_src} ${KEYWARD_SRC_ROOT}/../cmake/fuzz_replay_main.cpp)
      add_test(NAME fuzz.${_target}.corpus COMMAND ${_target} ${_corpus})
    else()
      continue()
    endif()
    target_link_libraries(${_target} PRIVATE ${name})
    _keyward_flags(${_target})
  endforeach()
endfunction()

# Writes the list of fuzz targets and their corpus folders for `make fuzz`.
function(keyward_fuzz_manifest)
  get_property(_fuzzers GLOBAL PROPERTY KEYWARD_FUZZERS)
  list(JOIN _fuzzers "\n" _text)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${_text}\n")
endfunction()
