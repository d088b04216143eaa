# What the trace facility needs from the system (ids, time, environment,
# debugger mirror, safe opening of its file).
target_sources(FcoeAgntCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/posix/PosixTraceEnv.cpp)
