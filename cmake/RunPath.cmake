# Installed programs and libraries find the product's libraries by soname:
# through the loader's standard path when the library folder is one of the
# system's, else through a run path relative to their own place, so that a
# tree installed under any prefix (or moved) keeps working. No path of the
# build tree stays in an installed file.
file(RELATIVE_PATH _fcoeagent_bin_to_lib
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES ${CMAKE_INSTALL_FULL_LIBDIR} _fcoeagent_system_libdir)
if(_fcoeagent_system_libdir EQUAL -1)
  set(FCOEAGENT_PROGRAM_RPATH "$ORIGIN/${_fcoeagent_bin_to_lib}")
else()
  # Debian's policy: no run path to a folder the loader searches anyway.
  set(FCOEAGENT_PROGRAM_RPATH "")
endif()

# fcoeagent_installed_program(TARGET [DESTINATION DIR] [COMPONENT NAME]):
# installs TARGET into the program folder (or DIR, e.g. sbin for a service)
# with the run path above, as part of the tools component unless told.
function(fcoeagent_installed_program target)
  cmake_parse_arguments(ARG "" "DESTINATION;COMPONENT" "" ${ARGN})
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT tools)
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${FCOEAGENT_PROGRAM_RPATH}")
  install(TARGETS ${target} RUNTIME DESTINATION ${ARG_DESTINATION} COMPONENT ${ARG_COMPONENT})
endfunction()
