// TOV_MESSAGE: a message the agent hands back to its host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FcoeAgent/TovString.h"

// One message for the host; the host owns the vector the agent adds it to.
// The texts behind the ids belong to the host.
struct TOV_MESSAGE {
  std::vector<std::wstring> vecInserts;  // insert strings, e.g. a WWPN text
  std::vector<std::wstring> vecSources;  // adapter information strings
  std::uint32_t dwMessageId = 0;
  CTovString strText;
  std::uint32_t dwSeverity = 0;   // message class
  std::uint32_t dwPlacement = 0;  // 1: front of the vector; otherwise the end
  std::uint32_t dwReserved = 0;
  CTovString strDetail;
};
