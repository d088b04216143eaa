# Client of the DCB service on D-Bus (sd-bus from libsystemd).
target_sources(FcoeAgntCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/posix/SdBusDcbService.cpp)
target_link_libraries(FcoeAgntCore PRIVATE PkgConfig::LIBSYSTEMD)
