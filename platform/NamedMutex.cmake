# Machine-wide named mutex (POSIX shared memory + robust pthread mutex).
target_sources(FcoeAgntCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/posix/PosixNamedMutex.cpp)
