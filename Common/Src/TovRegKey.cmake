# CTovRegKey: the registry key wrapper over the platform key store.
target_sources(FcoeAgntCore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TovRegKey.cpp)
