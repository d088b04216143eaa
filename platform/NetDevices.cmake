# Network devices and their PCI addresses from sysfs.
target_sources(FcoeAgntCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NetDevices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix/PosixNetDevices.cpp)
