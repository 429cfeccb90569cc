# The steps of the install script (`cmake --install`), loaded at its head
# (the top CMakeLists.txt). Every file is installed through
# scripts/install-file: made beside its place and renamed over it, so that a
# running program keeps the file it runs or maps and nothing installed is
# rewritten in place; `cmake --install --strip` (what `make install` runs)
# strips the objects before the rename and keeps their debug information
# apart. KEYWARD_INSTALL_SCRIPTS names the project's scripts/ folder.

# Installs `source` as `path` (relative paths under the prefix) with `mode`
# (octal); `ARGN` are more options of scripts/install-file (--keep). What it
# installed joins the install manifest (`make uninstall` reads it).
function(keyward_install_file mode source path)
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  set(_options ${ARGN})
  if(CMAKE_INSTALL_DO_STRIP)
    list(APPEND _options --strip)
  endif()
  execute_process(COMMAND bash "${KEYWARD_INSTALL_SCRIPTS}/install-file" ${_options} ${mode}
                          "${source}" "${path}"
                  OUTPUT_VARIABLE _listed ERROR_VARIABLE _said RESULT_VARIABLE _result)
  string(STRIP "${_said}" _said)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "Failed to install ${path}: ${_said}")
  endif()
  if(NOT _said STREQUAL "")
    string(REGEX REPLACE "^-- " "" _said "${_said}")
    message(STATUS "${_said}")
  endif()
  string(STRIP "${_listed}" _listed)
  if(NOT _listed STREQUAL "")
    string(REPLACE "\n" ";" _listed "${_listed}")
    set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} ${_listed} PARENT_SCOPE)
  endif()
endfunction()

# Makes folder `folder` below DESTDIR with the mode `ARGN` (file(CHMOD)'s
# permission words; 0755 when none are given), each missing folder on the way
# 0755 whatever the umask (scripts/install-file --folder, which records the
# folders it makes for `make uninstall`). A folder that is there already
# keeps its mode unless `ARGN` names one: the fixed folders of the service
# have theirs.
function(keyward_make_folder folder)
  execute_process(COMMAND bash "${KEYWARD_INSTALL_SCRIPTS}/install-file" --folder "${folder}"
                  ERROR_VARIABLE _said RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "Failed to make ${folder}: ${_said}")
  endif()
  if(ARGN)
    file(CHMOD "$ENV{DESTDIR}${folder}" DIRECTORY_PERMISSIONS ${ARGN})
  endif()
endfunction()

# Makes `link` (below DESTDIR) a symbolic link to `target`, beside its place
# and renamed over it: the link is never missing on the way.
function(keyward_install_link target link)
  set(_link "$ENV{DESTDIR}${link}")
  if(IS_SYMLINK "${_link}")
    file(READ_SYMLINK "${_link}" _now)
    if(_now STREQUAL "${target}")
      message(STATUS "Up-to-date: ${_link} -> ${target}")
      return()
    endif()
  endif()
  message(STATUS "Installing: ${_link} -> ${target}")
  get_filename_component(_folder "${link}" DIRECTORY)
  keyward_make_folder("${_folder}")
  file(REMOVE "${_link}.installing")
  file(CREATE_LINK "${target}" "${_link}.installing" SYMBOLIC)
  file(RENAME "${_link}.installing" "${_link}")
endfunction()
