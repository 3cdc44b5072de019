# zel_extlib(TARGET HEADER PCFILE MAP): the common shape of the outside libraries: a shared library with an
# explicit export list, bound to its own symbols, installed with its header (under include/zel) and a
# pkg-config file.
function(zel_extlib target header pcin map)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target} VERSION ${PROJECT_VERSION} SOVERSION 1
                        LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${map})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined
                      -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${map})
  configure_file(${pcin} ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc @ONLY)
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zel)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
