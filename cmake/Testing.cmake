# fcoeagent_add_test(NAME SOURCES... [LIBS ...] [LABELS ...])
# A GoogleTest binary linked with the agent's internal archive, registered with
# CTest. Tests labelled "concurrency" also run under ThreadSanitizer in CI;
# the target concurrency_tests builds just those (and what they run).
if(NOT TARGET concurrency_tests)
  add_custom_target(concurrency_tests)
endif()
function(fcoeagent_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE FcoeAgntCore GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  fcoeagent_warnings(${name})
  # One variable per property: gtest_discover_tests hands a list on as
  # separate words, so two variables in one ENVIRONMENT value lose the second.
  set(properties ENVIRONMENT "FCOEAGENT_BUILD_DIR=${PROJECT_BINARY_DIR}"
      ENVIRONMENT_MODIFICATION "FCOEAGENT_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if("concurrency" IN_LIST ARG_LABELS)
    add_dependencies(concurrency_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
