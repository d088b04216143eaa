# Host integration: dynamic loading, service scripts, system information.
target_sources(FcoeAgntCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/posix/PosixDynamicLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix/PosixServiceControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix/PosixSystemInfo.cpp)
