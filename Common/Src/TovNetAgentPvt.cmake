# The agent's side of the core agent's apply cycle and the core agent binding.
target_sources(FcoeAgntCore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TovNetAgentPvt.cpp)
