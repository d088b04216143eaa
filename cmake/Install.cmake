include(CMakePackageConfigHelpers)

# Install components, one per package of tools/scripts/package.sh: runtime
# (the library), development (headers, the development link, pkg-config
# file, CMake package), tools (fcoeagent, tovreg, their manual pages and
# completion) and linux (the Linux edition, set in linux/).
install(TARGETS FcoeAgnt EXPORT FcoeAgentTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/FcoeAgent DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT FcoeAgentTargets
  NAMESPACE FcoeAgent::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/FcoeAgent
  COMPONENT development)

configure_package_config_file(cmake/FcoeAgentConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/FcoeAgentConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/FcoeAgent)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/FcoeAgentConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/FcoeAgentConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/FcoeAgentConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/FcoeAgent
  COMPONENT development)

# The pkg-config file names the prefix by its way up from the pkg-config
# folder: two folders for lib/, three for lib/<multiarch triplet>/. A library
# or include folder given as an absolute path outside the prefix stays
# absolute.
file(RELATIVE_PATH FCOEAGENT_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" FCOEAGENT_PC_TO_PREFIX "${FCOEAGENT_PC_TO_PREFIX}")
set(FCOEAGENT_PC_PREFIX "\${pcfiledir}/${FCOEAGENT_PC_TO_PREFIX}")
set(FCOEAGENT_PC_NOTE "Relocatable: the prefix is ${FCOEAGENT_PC_TO_PREFIX} from this file's folder.")
# The system's own prefix is named as it is: a tree there is never moved, and
# pkg-config leaves the system's folders out of the flags only when they are
# spelt as such.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(FCOEAGENT_PC_PREFIX /usr)
  set(FCOEAGENT_PC_NOTE "Installed with the system.")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(FCOEAGENT_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(FCOEAGENT_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(cmake/fcoeagent.pc.in ${CMAKE_CURRENT_BINARY_DIR}/fcoeagent.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/fcoeagent.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# Manual pages carry the project version; the completion file is installed
# where bash-completion looks for it by the command's name.
# The apply helper of the Linux core agent has its page in the linux
# component.
foreach(entry fcoeagent.1:tools tovreg.1:tools kavel-apply.8:linux)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 page)
  list(GET entry 1 component)
  set(VERSION ${PROJECT_VERSION})
  configure_file(docs/man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page} @ONLY)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
    COMPONENT ${component})
endforeach()
install(FILES tools/completion/fcoeagent
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  COMPONENT tools)

# The settings the Linux edition's package imports into the machine's key
# store: the installed paths of the agent and of the core agent, tracing off
# and written to the product's log folder when switched on.
set(FCOEAGENT_LOG_DIR ${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/log/fcoeagent)
configure_file(tools/packaging/fcoeagent.reg.in ${CMAKE_CURRENT_BINARY_DIR}/fcoeagent.reg @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/fcoeagent.reg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fcoeagent
  COMPONENT linux)

# The metrics service and timer of the tools package. The node exporter's
# textfile folder is Debian's, whatever the prefix.
set(FCOEAGENT_TEXTFILE_DIR /var/lib/prometheus/node-exporter CACHE PATH
  "Folder the node exporter's textfile collector reads")
fcoeagent_metrics_units(${CMAKE_INSTALL_FULL_BINDIR}/fcoeagent ${FCOEAGENT_TEXTFILE_DIR} ${FCOEAGENT_LOG_DIR})

# The Linux edition's DCB service with its unit, init script and bus files;
# nothing while the service is not part of the tree.
fcoeagent_dcb_service(kaveldcbd_linux)
