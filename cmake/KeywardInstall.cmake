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
  install(FILES ${PROJECT_SOURCE_DIR}/src/Qorlin/CQorlin/QRLN.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  configure_file(${CMAKE_CURRENT_LIST_DIR}/keyward.service.in ${CMAKE_BINARY_DIR}/keyward.service
                 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/keyward.service
          DESTINATION lib/systemd/system
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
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
    install(TARGETS Gatewell LIBRARY DESTINATION ${_d}
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  list(APPEND _guard_dirs /opt/TOLXzel/lib)
endif()

# The folders, made with their modes whatever the umask; each missing parent
# on the way (/etc/opt, /var/opt on a fresh root) is made 0755. A folder that
# is there already keeps its mode: it is the administrator's.
install(CODE "
  function(_keyward_make_folder _d)
    set(_path \"\")
    string(REPLACE \"/\" \";\" _parts \"\${_d}\")
    foreach(_part IN LISTS _parts)
      if(_part STREQUAL \"\")
        continue()
      endif()
      string(APPEND _path \"/\${_part}\")
      if(NOT IS_DIRECTORY \"\$ENV{DESTDIR}\${_path}\")
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${_path}\")
        file(CHMOD \"\$ENV{DESTDIR}\${_path}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
             OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
    endforeach()
  endfunction()
")

set(_private ${KEYWARD_SERVICE_CONF_DIR} ${KEYWARD_SERVICE_VAULT_DIR})
set(_passable ${KEYWARD_SERVICE_VAR_DIR} ${KEYWARD_SERVICE_VAR_DIR}/temp)
if(KEYWARD_I386)
  set(_private "")
  set(_passable "")
endif()
set(_open /opt/TOLXzel /etc/opt/TOLXzel ${_guard_dirs})
install(CODE "
  foreach(_d ${_open})
    _keyward_make_folder(\"\${_d}\")
    file(CHMOD \"\$ENV{DESTDIR}\${_d}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  foreach(_d ${_private})
    _keyward_make_folder(\"\${_d}\")
    file(CHMOD \"\$ENV{DESTDIR}\${_d}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE)
  endforeach()
  foreach(_d ${_passable})
    _keyward_make_folder(\"\${_d}\")
    file(CHMOD \"\$ENV{DESTDIR}\${_d}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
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
  install(FILES ${_templates} DESTINATION /opt/TOLXzel/share
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(CODE "
    file(CHMOD \"\$ENV{DESTDIR}/opt/TOLXzel/share\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(_main \"\$ENV{DESTDIR}${KEYWARD_SERVICE_VAR_DIR}/main_keyward.conf.linux.9.80\")
    if(NOT EXISTS \"\${_main}\" AND NOT IS_SYMLINK \"\${_main}\")
      file(COPY_FILE \"${CMAKE_CURRENT_LIST_DIR}/conf/main_keyward.conf.linux.9.80\" \"\${_main}\")
      file(CHMOD \"\${_main}\" PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
  ")

  # The daemon serves command-line requests from the qorlincmd beside its
  # own program, compared by the file found there: where the prefix puts the
  # client elsewhere, a link of root's beside the daemon leads to it, made at
  # install time for the prefix given then (the link names it without
  # DESTDIR, where it lies once the staged tree is in place).
  # The programs' folder is made here, before the programs go in, so that
  # its mode is 0755 whatever the umask of the install.
  install(CODE "
    _keyward_make_folder(\"${KEYWARD_SERVICE_BIN_DIR}\")
    file(CHMOD \"\$ENV{DESTDIR}${KEYWARD_SERVICE_BIN_DIR}\" DIRECTORY_PERMISSIONS OWNER_READ
         OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(_client \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qorlincmd\")
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
      set(_client \"${CMAKE_INSTALL_BINDIR}/qorlincmd\")
    endif()
    set(_beside \"\$ENV{DESTDIR}${KEYWARD_SERVICE_BIN_DIR}/qorlincmd\")
    if(NOT _client STREQUAL \"${KEYWARD_SERVICE_BIN_DIR}/qorlincmd\")
      message(STATUS \"Installing: \${_beside} -> \${_client}\")
      file(REMOVE \"\${_beside}\")
      file(CREATE_LINK \"\${_client}\" \"\${_beside}\" SYMBOLIC)
    endif()
  ")
endif()

# `cmake --build <folder> --target deliverables` builds what is installed.
get_property(_deliverables GLOBAL PROPERTY KEYWARD_DELIVERABLES)
add_custom_target(deliverables DEPENDS ${_deliverables})
