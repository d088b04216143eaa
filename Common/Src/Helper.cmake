# CHelper: installation checks, service control and library location.
target_sources(FcoeAgntCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelperLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelperService.cpp)
