include(CMakePackageConfigHelpers)

install(TARGETS FcoeAgnt EXPORT FcoeAgentTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/FcoeAgent DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT FcoeAgentTargets
  NAMESPACE FcoeAgent::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/FcoeAgent)

configure_package_config_file(cmake/FcoeAgentConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/FcoeAgentConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/FcoeAgent)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/FcoeAgentConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/FcoeAgentConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/FcoeAgentConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/FcoeAgent)

configure_file(cmake/fcoeagent.pc.in ${CMAKE_CURRENT_BINARY_DIR}/fcoeagent.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/fcoeagent.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
