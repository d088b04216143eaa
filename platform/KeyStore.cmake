# The key store (registry stand-in) over SQLite.
target_sources(FcoeAgntCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KeyNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix/SqliteKeyDb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix/SqliteKeyStore.cpp)
target_link_libraries(FcoeAgntCore PUBLIC PkgConfig::SQLITE3)
