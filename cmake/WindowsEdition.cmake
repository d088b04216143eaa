# What the Windows edition takes from the build machine. Debian's
# header-only libraries (nlohmann-json, CLI11) and the SNIA HBA API headers
# are copied into a folder of the build, so that the cross compiler sees
# them without the rest of the machine's /usr/include (whose C library
# headers would shadow mingw's).
set(FCOEAGENT_HOST_INCLUDE /usr/include CACHE PATH "Where Debian's header-only dependencies are")
set(FCOEAGENT_WIN_INCLUDE ${PROJECT_BINARY_DIR}/host-include)
foreach(item nlohmann CLI hbaapi.h vendorhbaapi.h)
  if(NOT EXISTS ${FCOEAGENT_HOST_INCLUDE}/${item})
    message(FATAL_ERROR "${FCOEAGENT_HOST_INCLUDE}/${item} is missing: run tools/scripts/deps.sh")
  endif()
  file(COPY ${FCOEAGENT_HOST_INCLUDE}/${item} DESTINATION ${FCOEAGENT_WIN_INCLUDE})
endforeach()

add_library(fcoeagent_host_headers INTERFACE)
target_include_directories(fcoeagent_host_headers SYSTEM INTERFACE ${FCOEAGENT_WIN_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS fcoeagent_host_headers)
add_library(CLI11::CLI11 ALIAS fcoeagent_host_headers)
# The SNIA header spells the 64-bit integer of its Windows branch as the
# Microsoft compiler's _int64; mingw has it as __int64 (long long, as on Linux).
target_compile_definitions(fcoeagent_host_headers INTERFACE _int64=__int64)
