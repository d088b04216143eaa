# fcoeagent_dcb_service(TARGET): installs the DCB service program TARGET
# into sbin with the system's files that make it a service, all named after
# the program and in the linux component: the systemd unit
# <program>.service (with kaveldcb.service, the unit name of the agent's
# service "KavelDCB", as its alias), the LSB script /etc/init.d/<program>
# (the agent controls the service through it), the
# D-Bus bus policy (the one the testbed's service uses too: same name, object
# and interface) and the D-Bus activation file, and its manual page.
#
# TARGET may be defined after the call, anywhere in the project: the work is
# put off to the end of the top folder's configuration. A TARGET that is
# still not defined then installs nothing, with a note, so the product
# configures (and packages without the service) before the service exists.
get_filename_component(FCOEAGENT_SERVICE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# systemd's unit folder is /lib/systemd/system on Debian 12 whatever the
# prefix; under any other prefix the units stay beside the product.
function(_fcoeagent_unit_dir var)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(${var} /lib/systemd/system PARENT_SCOPE)
  else()
    set(${var} lib/systemd/system PARENT_SCOPE)
  endif()
endfunction()

function(fcoeagent_dcb_service target)
  if(TARGET ${target})
    _fcoeagent_dcb_service_files(${target})
  else()
    # A deferred call expands its arguments when it runs, so the name goes
    # in as a literal.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
      CALL _fcoeagent_dcb_service_deferred [[${target}]])")
  endif()
endfunction()

function(_fcoeagent_dcb_service_deferred target)
  if(TARGET ${target})
    _fcoeagent_dcb_service_files(${target})
  else()
    message(STATUS "No DCB service target ${target}: the Linux edition installs without it")
  endif()
endfunction()

function(_fcoeagent_dcb_service_files target)
  # Once per target, however many places ask for it.
  get_property(done GLOBAL PROPERTY FCOEAGENT_DCB_SERVICES)
  if(target IN_LIST done)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY FCOEAGENT_DCB_SERVICES ${target})
  fcoeagent_installed_program(${target} DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT linux)
  get_target_property(DCBD_NAME ${target} OUTPUT_NAME)
  if(NOT DCBD_NAME)
    set(DCBD_NAME ${target})
  endif()
  set(DCBD_PATH ${CMAKE_INSTALL_FULL_SBINDIR}/${DCBD_NAME})
  set(VERSION ${PROJECT_VERSION})
  string(TOUPPER ${DCBD_NAME} DCBD_NAME_UPPER)
  set(from ${FCOEAGENT_SERVICE_SOURCE}/tools/packaging/dcb)
  set(to ${CMAKE_BINARY_DIR}/dcb)
  configure_file(${from}/kavel-dcbd.service.in ${to}/${DCBD_NAME}.service @ONLY)
  configure_file(${from}/kavel-dcbd.in ${to}/${DCBD_NAME} @ONLY)
  configure_file(${from}/com.kavel.KavelDCB.service.in ${to}/com.kavel.KavelDCB.service @ONLY)
  configure_file(${FCOEAGENT_SERVICE_SOURCE}/docs/man/dcb-service.8.in ${to}/${DCBD_NAME}.8 @ONLY)

  _fcoeagent_unit_dir(unit_dir)
  install(FILES ${to}/${DCBD_NAME}.service DESTINATION ${unit_dir} COMPONENT linux)
  install(FILES ${to}/com.kavel.KavelDCB.service
    DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services COMPONENT linux)
  install(FILES ${FCOEAGENT_SERVICE_SOURCE}/testbed/kaveldcbd/com.kavel.KavelDCB.conf
    DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d COMPONENT linux)
  install(PROGRAMS ${to}/${DCBD_NAME} DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/init.d COMPONENT linux)
  install(FILES ${to}/${DCBD_NAME}.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT linux)
endfunction()

# fcoeagent_metrics_units(PROGRAM TEXTFILE-DIR LOG-DIR): the service and timer
# that run "PROGRAM metrics" every minute into TEXTFILE-DIR/fcoeagent.prom,
# the folder the node exporter's textfile collector reads, in the tools
# component. PROGRAM is the installed command's full path; LOG-DIR the
# agent's trace folder, which the service may write.
function(fcoeagent_metrics_units program textfile_dir log_dir)
  set(FCOEAGENT_PATH ${program})
  set(METRICS_DIR ${textfile_dir})
  set(FCOEAGENT_LOG_DIR ${log_dir})
  set(from ${FCOEAGENT_SERVICE_SOURCE}/tools/packaging/metrics)
  set(to ${CMAKE_BINARY_DIR}/metrics)
  configure_file(${from}/fcoeagent-metrics.service.in ${to}/fcoeagent-metrics.service @ONLY)
  configure_file(${from}/fcoeagent-metrics.timer ${to}/fcoeagent-metrics.timer COPYONLY)
  _fcoeagent_unit_dir(unit_dir)
  install(FILES ${to}/fcoeagent-metrics.service ${to}/fcoeagent-metrics.timer DESTINATION ${unit_dir}
    COMPONENT tools)
endfunction()
