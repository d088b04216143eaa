// CTovTraceScope: ENTRY and EXIT lines around a traced call.
#pragma once

#include <cstdint>

#include "FcoeAgent/TovAgentTypes.h"
#include "FcoeAgent/TovExport.h"

// Lives on the caller's stack. The watched pointer names the caller's own
// result variable, so the EXIT line shows its value when the scope ends.
class TOV_API CTovTraceScope {
 public:
  explicit CTovTraceScope(const wchar_t* pszName);
  CTovTraceScope(const wchar_t* pszName, bool* pbResult);
  CTovTraceScope(const wchar_t* pszName, int* pnResult);
  CTovTraceScope(const wchar_t* pszName, TOV_RESULT* pResult);
  ~CTovTraceScope();

  CTovTraceScope(const CTovTraceScope&) = delete;
  CTovTraceScope& operator=(const CTovTraceScope&) = delete;

 private:
  void Enter(const wchar_t* pszName);

  wchar_t* m_pszName = nullptr;
  std::uint32_t m_dwKind = 0;
  bool* m_pbResult = nullptr;
  int* m_pnResult = nullptr;
  TOV_RESULT* m_pResult = nullptr;
};
