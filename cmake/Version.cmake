# fcoeagent_version: the configured header FcoeAgentVersion.h with the
# project version, for the programs that answer --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/FcoeAgentVersion.h.in
  ${PROJECT_BINARY_DIR}/generated/FcoeAgentVersion.h @ONLY)
add_library(fcoeagent_version INTERFACE)
target_include_directories(fcoeagent_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
