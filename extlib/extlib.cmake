# zel_extlib(TARGET HEADER PCFILE MAP): the common shape of the outside libraries: a shared library with an
# explicit export list, bound to its own symbols, installed into the project's own library folder (lib/zel)
# with its header (under include/zel) and a pkg-config file (named TARGET.pc after its template, in
# lib/zel/pkgconfig).
function(zel_extlib target header pcin map)
  # Installed beside each other, the libraries look for each other in their own folder only.
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target} VERSION ${PROJECT_VERSION} SOVERSION 1
                        LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${map} INSTALL_RPATH "$ORIGIN")
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined
                      -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${map})
  install(TARGETS ${target} LIBRARY DESTINATION ${ZEL_PKGLIBDIR_REL})
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zel)
  # The pkg-config file names the prefix of the install, not the configured one.
  zel_install_configured(${pcin} ${ZEL_PKGLIBDIR_REL}/pkgconfig)
endfunction()
