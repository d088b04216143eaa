# Cross build of the Windows edition (x86_64) with Debian's mingw-w64.
# The -posix compilers give std::thread and std::mutex; everything is linked
# statically so that FcoeAgnt.dll and the test programs need no mingw
# run-time DLL (a missing one fails silently under Wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FCOEAGENT_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${FCOEAGENT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FCOEAGENT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FCOEAGENT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FCOEAGENT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
