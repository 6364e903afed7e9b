include(CMakePackageConfigHelpers)

install(TARGETS portrix EXPORT portrixTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/portrix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT portrixTargets NAMESPACE portrix::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/portrix)
configure_package_config_file(cmake/portrixConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/portrixConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/portrix)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/portrixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/portrixConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/portrixConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/portrix)
configure_file(cmake/portrix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/portrix.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/portrix.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
