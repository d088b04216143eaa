// Records exchanged between the agent, its host and the core agent.
#pragma once

#include <cstdint>

// Result of an operation of the core agent or of the agent's apply
// callbacks. ulErrCode 0 is success; 0xFFFFFFFF means "not done".
struct TOV_RESULT {
  std::uint32_t ulErrCode;
  std::uint32_t ulDetail;
};
static_assert(sizeof(TOV_RESULT) == 8);

// The caller context of every interface operation; also the lock request
// handed to the core agent. dwOwner identifies the caller.
struct TOV_LOCK_INFO {
  std::uint32_t dwOwner;
  std::uint32_t dwParam1;
  std::uint32_t dwParam2;
};
static_assert(sizeof(TOV_LOCK_INFO) == 12);
