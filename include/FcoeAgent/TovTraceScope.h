// CTovTraceScope: ENTRY and EXIT lines around a traced call.
#pragma once

#include <cstdint>

#include "FcoeAgent/TovAgentTypes.h"
#include "FcoeAgent/TovExport.h"

// Lives on the caller's stack. The watched pointer names the caller's own
// result variable, so the EXIT line shows its value when the scope ends.
// The name is kept as the pointer given, not copied: it must outlive the
// scope (every caller passes a string literal or a static text), so that a
// scope costs no allocation. Once the trace has been configured with the
// level 0 a scope does nothing at all, the tier included; a scope opened
// before the trace is configured counts the tier and writes its EXIT line
// if tracing is on when it ends.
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

  const wchar_t* m_pszName = nullptr;
  std::uint32_t m_dwKind = 0;
  bool* m_pbResult = nullptr;
  int* m_pnResult = nullptr;
  TOV_RESULT* m_pResult = nullptr;
};
