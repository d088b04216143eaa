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

# The pkg-config file names the prefix by its way up from the pkg-config
# folder: two folders for lib/, three for lib/<multiarch triplet>/. A library
# or include folder given as an absolute path outside the prefix stays
# absolute.
file(RELATIVE_PATH FCOEAGENT_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" FCOEAGENT_PC_TO_PREFIX "${FCOEAGENT_PC_TO_PREFIX}")
set(FCOEAGENT_PC_PREFIX "\${pcfiledir}/${FCOEAGENT_PC_TO_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(FCOEAGENT_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(FCOEAGENT_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(cmake/fcoeagent.pc.in ${CMAKE_CURRENT_BINARY_DIR}/fcoeagent.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/fcoeagent.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
