# The trace facility and the scope tracer.
target_sources(FcoeAgntCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TovDebug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TovTraceScope.cpp)
