# zel_install_configured(TEMPLATE DESTINATION [PROGRAM] [BUILD_COPY DIR]): installs a file that names installed
# paths (a service file, a pkg-config file, a man page) with its @ZEL_...@ fields filled in when it is
# installed, from the prefix that `cmake --install --prefix` gives then, not from the one configured: a staged
# `--prefix /usr` install names /usr. DESTINATION is relative to the prefix; the installed name is the
# template's without ".in". BUILD_COPY also writes a copy filled in with the configured prefix into DIR, for
# tests that run the file from the build tree.
#
# Fields: ZEL_PREFIX, ZEL_BINDIR, ZEL_SBINDIR, ZEL_LIBDIR (the libraries' own folder, lib/zel),
# ZEL_INCLUDEDIR, ZEL_DOCDIR, ZEL_VERSION.
set(ZEL_DOCDIR_REL ${CMAKE_INSTALL_DATADIR}/doc/zel)
# The project's shared libraries and their pkg-config files live in a folder of their own (lib/zel), so
# that their short, generic names (libini, libarp, ini.pc) can never meet another package's; the programs'
# run path points there.
set(ZEL_PKGLIBDIR_REL ${CMAKE_INSTALL_LIBDIR}/zel)

function(zel_install_configured template dest)
  cmake_parse_arguments(A "PROGRAM" "BUILD_COPY" "" ${ARGN})
  get_filename_component(template ${template} ABSOLUTE)
  get_filename_component(name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  if(A_PROGRAM)
    set(mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  # Each directory as the install step computes it: relative ones under the prefix of that moment.
  set(dirs "")
  foreach(pair BINDIR:${CMAKE_INSTALL_BINDIR} SBINDIR:${CMAKE_INSTALL_SBINDIR} LIBDIR:${ZEL_PKGLIBDIR_REL}
          INCLUDEDIR:${CMAKE_INSTALL_INCLUDEDIR} DOCDIR:${ZEL_DOCDIR_REL})
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 key)
    list(GET pair 1 dir)
    if(IS_ABSOLUTE ${dir})
      string(APPEND dirs "set(ZEL_${key} \"${dir}\")\n")
    else()
      string(APPEND dirs "set(ZEL_${key} \"\${CMAKE_INSTALL_PREFIX}/${dir}\")\n")
    endif()
  endforeach()
  if(IS_ABSOLUTE ${dest})
    set(target_dir "${dest}")
  else()
    set(target_dir "\${CMAKE_INSTALL_PREFIX}/${dest}")
  endif()
  # Written straight into the destination (DESTDIR honoured), so that installs of one build tree into
  # different prefixes at the same time do not share a scratch file.
  install(CODE "
set(ZEL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
set(ZEL_VERSION \"${PROJECT_VERSION}\")
${dirs}file(READ \"${template}\" zel_text)
string(CONFIGURE \"\${zel_text}\" zel_text @ONLY)
set(zel_out \"\$ENV{DESTDIR}${target_dir}/${name}\")
message(STATUS \"Installing: \${zel_out}\")
file(WRITE \"\${zel_out}\" \"\${zel_text}\")
file(CHMOD \"\${zel_out}\" PERMISSIONS ${mode})
list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zel_out}\")
")
  if(A_BUILD_COPY)
    set(ZEL_PREFIX ${CMAKE_INSTALL_PREFIX})
    set(ZEL_VERSION ${PROJECT_VERSION})
    set(ZEL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
    set(ZEL_SBINDIR ${CMAKE_INSTALL_FULL_SBINDIR})
    if(IS_ABSOLUTE ${ZEL_PKGLIBDIR_REL})
      set(ZEL_LIBDIR ${ZEL_PKGLIBDIR_REL})
    else()
      set(ZEL_LIBDIR ${CMAKE_INSTALL_PREFIX}/${ZEL_PKGLIBDIR_REL})
    endif()
    set(ZEL_INCLUDEDIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
    if(IS_ABSOLUTE ${ZEL_DOCDIR_REL})
      set(ZEL_DOCDIR ${ZEL_DOCDIR_REL})
    else()
      set(ZEL_DOCDIR ${CMAKE_INSTALL_PREFIX}/${ZEL_DOCDIR_REL})
    endif()
    configure_file(${template} ${A_BUILD_COPY}/${name} @ONLY FILE_PERMISSIONS ${mode})
  endif()
endfunction()
