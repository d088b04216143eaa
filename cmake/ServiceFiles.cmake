# fcoeagent_dcb_service(TARGET): installs the DCB service program TARGET
# into sbin with the system's files that make it a service, all in the linux
# component: the systemd unit kaveldcb.service, the LSB script
# /etc/init.d/kaveldcb (the agent controls the service through it), the
# D-Bus bus policy (the testbed's, as the object and interface are the same)
# and the D-Bus activation file.
function(fcoeagent_dcb_service target)
  fcoeagent_installed_program(${target} DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT linux)
  get_target_property(DCBD_NAME ${target} OUTPUT_NAME)
  if(NOT DCBD_NAME)
    set(DCBD_NAME ${target})
  endif()
  set(DCBD_PATH ${CMAKE_INSTALL_FULL_SBINDIR}/${DCBD_NAME})
  set(from ${PROJECT_SOURCE_DIR}/tools/packaging/dcb)
  set(to ${PROJECT_BINARY_DIR}/dcb)
  foreach(file kaveldcb.service com.kavel.KavelDCB.service kaveldcb)
    configure_file(${from}/${file}.in ${to}/${file} @ONLY)
  endforeach()
  install(FILES ${to}/kaveldcb.service DESTINATION lib/systemd/system COMPONENT linux)
  install(FILES ${to}/com.kavel.KavelDCB.service DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services
    COMPONENT linux)
  install(FILES ${PROJECT_SOURCE_DIR}/testbed/kaveldcbd/com.kavel.KavelDCB.conf
    DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d COMPONENT linux)
  install(PROGRAMS ${to}/kaveldcb DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/init.d COMPONENT linux)
  string(TOUPPER ${DCBD_NAME} DCBD_NAME_UPPER)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/dcb-service.8.in ${to}/${DCBD_NAME}.8 @ONLY)
  install(FILES ${to}/${DCBD_NAME}.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT linux)
endfunction()
