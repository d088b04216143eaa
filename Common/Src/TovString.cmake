# The string class, bounded copies and the built-in texts.
target_sources(FcoeAgntCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TovUtf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TovFormat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TovCommonTexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TovString.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TovSecure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TovNetCfgComponent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TovNetCfgInterface.cpp)
