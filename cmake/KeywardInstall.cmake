# What `cmake --install` puts beside the programs and libraries that
# keyward_component() installs (cmake/KeywardComponent.cmake): the client
# library's header, the systemd unit of the daemon and the service's fixed
# folders. DESTDIR and the prefix are honoured; the fixed folders are
# absolute, under DESTDIR alone.
#
# Modes for a service that runs as root: programs 0755, the library, the
# header and the unit 0644 (a shared object needs no execute bit), the
# folders that hold the credential file and the Vault definition 0700 and
# their parents 0755, so that no group or other user can write anywhere on
# the daemon's paths (the daemon refuses such a folder when it starts as
# root). The variable data folder and its temp are 0711: every user may pass
# through them, none may list or change them. ambrel hands a user's
# redirected streams to the provider's socket in that temp folder, which it
# can reach only so; the daemon makes its own folders below (logs, local,
# cache) 0750 or 0700 and its files 0600.

#
# The 32-bit tree (KEYWARD_I386) installs its two libraries only: libqorlin
# into the prefix's lib/i386-linux-gnu (its presets set that library folder)
# and the guard into its 32-bit folders below; the 64-bit tree installs
# everything else.

if(NOT KEYWARD_I386)
  keyward_install(0644 ${PROJECT_SOURCE_DIR}/src/Qorlin/CQorlin/QRLN.h
                  ${CMAKE_INSTALL_INCLUDEDIR}/QRLN.h)

  configure_file(${CMAKE_CURRENT_LIST_DIR}/keyward.service.in ${CMAKE_BINARY_DIR}/keyward.service
                 @ONLY)
  keyward_install(0644 ${CMAKE_BINARY_DIR}/keyward.service lib/systemd/system/keyward.service)
endif()

# The command guard, where its fixed LD_PRELOAD value
# /opt/TOLXzel/$LIB/libgatewell.so leads: the loader expands $LIB to the
# library folder of the started program's word size, lib/x86_64-linux-gnu
# for 64-bit programs, lib/i386-linux-gnu or lib32 for 32-bit ones (a
# missing copy lets that word size run unguarded). Every folder on the way is
# root's and 0755 (with the open folders below): whoever may write there
# chooses the guard's code.
set(_guard_dirs "")
if(TARGET Gatewell)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_guard_dirs /opt/TOLXzel/lib/i386-linux-gnu /opt/TOLXzel/lib32)
  else()
    set(_guard_dirs /opt/TOLXzel/lib/x86_64-linux-gnu)
  endif()
  foreach(_d IN LISTS _guard_dirs)
    keyward_install(0644 $<TARGET_FILE:Gatewell> ${_d}/$<TARGET_FILE_NAME:Gatewell>)
  endforeach()
  list(APPEND _guard_dirs /opt/TOLXzel/lib)
endif()

# The folders, made with their modes whatever the umask; each missing parent
# on the way (/etc/opt, /var/opt on a fresh root) is made 0755
# (keyward_make_folder, cmake/KeywardInstallSteps.cmake).
set(_private ${KEYWARD_SERVICE_CONF_DIR} ${KEYWARD_SERVICE_VAULT_DIR})
set(_passable ${KEYWARD_SERVICE_VAR_DIR} ${KEYWARD_SERVICE_VAR_DIR}/temp)
if(KEYWARD_I386)
  set(_private "")
  set(_passable "")
endif()
set(_open /opt/TOLXzel /etc/opt/TOLXzel ${_guard_dirs})
install(CODE "
  foreach(_d ${_open})
    keyward_make_folder(\"\${_d}\" OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  foreach(_d ${_private})
    keyward_make_folder(\"\${_d}\" OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endforeach()
  foreach(_d ${_passable})
    keyward_make_folder(\"\${_d}\" OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_EXECUTE
                        WORLD_EXECUTE)
  endforeach()
")

# The configuration templates, commented, in the service's own folder
# whatever the prefix: the basic file and the Vault file to copy into
# /etc/opt/TOLXzel, and the main parameters file that Tessaly stores in the
# Vault. Tessaly reads that one from /var/opt/TOLXzel: it is put there when
# missing (an administrator's edited copy is kept), root's alone.
if(NOT KEYWARD_I386)
  set(_templates ${CMAKE_CURRENT_LIST_DIR}/conf/basic_keyward.conf ${CMAKE_CURRENT_LIST_DIR}/conf/vault.ini
                 ${CMAKE_CURRENT_LIST_DIR}/conf/main_keyward.conf.linux.9.80)
  foreach(_t IN LISTS _templates)
    get_filename_component(_name ${_t} NAME)
    keyward_install(0644 ${_t} /opt/TOLXzel/share/${_name})
  endforeach()
  install(CODE "
    keyward_make_folder(/opt/TOLXzel/share OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  ")
  keyward_install(0600 ${CMAKE_CURRENT_LIST_DIR}/conf/main_keyward.conf.linux.9.80
                  ${KEYWARD_SERVICE_VAR_DIR}/main_keyward.conf.linux.9.80 --keep)
  # logrotate's stanza for the daemon's logs, commented: the daemon's own
  # recycling rotates them unless its two keys turn it off, and a file is
  # never rotated by both (the file says which keys). An edited copy is kept.
  keyward_install(0644 ${CMAKE_CURRENT_LIST_DIR}/conf/logrotate.keyward /etc/logrotate.d/keyward
                  --keep)

  # The daemon serves command-line requests from the qorlincmd beside its
  # own program, compared by the file found there: where the prefix puts the
  # client elsewhere, a link of root's beside the daemon leads to it, made at
  # install time for the prefix given then (the link names it without
  # DESTDIR, where it lies once the staged tree is in place).
  install(CODE "
    keyward_make_folder(\"${KEYWARD_SERVICE_BIN_DIR}\" OWNER_READ OWNER_WRITE OWNER_EXECUTE
                        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(_client \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qorlincmd\")
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
      set(_client \"${CMAKE_INSTALL_BINDIR}/qorlincmd\")
    endif()
    if(NOT _client STREQUAL \"${KEYWARD_SERVICE_BIN_DIR}/qorlincmd\")
      keyward_install_link(\"\${_client}\" \"${KEYWARD_SERVICE_BIN_DIR}/qorlincmd\")
    endif()
  ")
endif()

# The client library's pkg-config file beside it, in each word size's library
# folder (`cc app.c $(pkg-config --cflags --libs libqorlin)`), its prefix
# the one the install is given (cmake/libqorlin.pc.in). Its version is the system's, as its
# programs' --version gives it (src/CLP/CLPStandardOptions.h).
if(TARGET CQorlin)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/CLP/CLPStandardOptions.h _parts
       REGEX "CLP_VERSION_PARTS\\[4\\] = ")
  string(REGEX REPLACE ".*\\{ *([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+) *\\}.*" "\\1.\\2.\\3.\\4"
         _version "${_parts}")
  set(KEYWARD_VERSION ${_version})
  # Each install writes its own copy under a name of its own (mktemp), so
  # that installs of one tree run at once, to other prefixes or stages, never
  # take each other's file or a half-written one.
  set(_pc ${CMAKE_BINARY_DIR}/libqorlin.pc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/libqorlin.pc.in ${_pc}.in @ONLY)
  install(CODE "
    execute_process(COMMAND mktemp \"${_pc}.XXXXXX\" OUTPUT_VARIABLE _made
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR \"Failed to make the pkg-config file beside ${_pc}\")
    endif()
    file(READ \"${_pc}.in\" _body)
    file(WRITE \"\${_made}\" \"prefix=\${CMAKE_INSTALL_PREFIX}\\n\${_body}\")
    keyward_install_file(0644 \"\${_made}\" \"${CMAKE_INSTALL_LIBDIR}/pkgconfig/libqorlin.pc\")
    file(REMOVE \"\${_made}\")
  ")
endif()

# The manual pages, written from their sources man/<name>.<section>.md
# (scripts/man-page) into man/ of the build folder, each installed in its
# section's folder. The test man.lint checks them with mandoc.
if(NOT KEYWARD_I386)
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.md)
  set(_pages "")
  foreach(_source IN LISTS _sources)
    get_filename_component(_name ${_source} NAME)
    string(REGEX REPLACE "\\.md$" "" _name ${_name})
    string(REGEX REPLACE ".*\\.([1-8])$" "\\1" _section ${_name})
    list(APPEND _pages ${CMAKE_BINARY_DIR}/man/${_name})
    keyward_install(0644 ${CMAKE_BINARY_DIR}/man/${_name} ${CMAKE_INSTALL_MANDIR}/man${_section}/${_name})
  endforeach()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(OUTPUT ${_pages}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/man-page ${CMAKE_BINARY_DIR}/man
            ${_sources}
    DEPENDS ${_sources} ${PROJECT_SOURCE_DIR}/scripts/man-page
    COMMENT "Writing the manual pages"
    VERBATIM)
  add_custom_target(man_pages ALL DEPENDS ${_pages})
  set_property(GLOBAL APPEND PROPERTY KEYWARD_DELIVERABLES man_pages)
  if(KEYWARD_TESTS)
    add_test(NAME man.lint COMMAND mandoc -T lint -W warning ${_pages})
  endif()
endif()

# Installed into the running system (no DESTDIR), the libraries are found
# at once where their folder is one the loader searches (ldconfig).
install(CODE "
  execute_process(COMMAND bash \"\${KEYWARD_INSTALL_SCRIPTS}/install-file\" --loader
                          \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\"
                  ERROR_VARIABLE _said)
  string(REGEX REPLACE \"^-- \" \"\" _said \"\${_said}\")
  string(STRIP \"\${_said}\" _said)
  if(NOT _said STREQUAL \"\")
    message(STATUS \"\${_said}\")
  endif()
")

# `cmake --build <folder> --target deliverables` builds what is installed.
get_property(_deliverables GLOBAL PROPERTY KEYWARD_DELIVERABLES)
add_custom_target(deliverables DEPENDS ${_deliverables})
