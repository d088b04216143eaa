#include "FcoeAgent/TovTraceScope.h"

#include "Common/Src/TovSecure.h"
#include "FcoeAgent/TovDebug.h"

namespace {
const wchar_t* const kThisModule = L"..\\..\\Common\\Src\\TovTraceScope";
}  // namespace

CTovTraceScope::CTovTraceScope(const wchar_t* pszName) { Enter(pszName); }

CTovTraceScope::CTovTraceScope(const wchar_t* pszName, bool* pbResult) : m_pbResult(pbResult) {
  if (pbResult != nullptr) m_dwKind = 1;
  Enter(pszName);
}

CTovTraceScope::CTovTraceScope(const wchar_t* pszName, int* pnResult) : m_pnResult(pnResult) {
  if (pnResult != nullptr) m_dwKind = 2;
  Enter(pszName);
}

CTovTraceScope::CTovTraceScope(const wchar_t* pszName, TOV_RESULT* pResult) : m_pResult(pResult) {
  if (pResult != nullptr) m_dwKind = 3;
  Enter(pszName);
}

// Once the trace is configured its level never changes: while it is 0 no
// line of any kind can be written, so a scope neither counts the tier nor
// formats anything; m_pszName stays null and the destructor does nothing.
// A scope opened before the trace is configured (the agent's constructor
// configures it from inside its own scope) counts and keeps its name, so
// that its EXIT line is written if tracing is on by the time it ends. A
// scope that counted always uncounts, so the tier stays balanced.
void CTovTraceScope::Enter(const wchar_t* pszName) {
  if (pszName == nullptr) {
    // Reported as a copy of a missing name always was; the scope goes on
    // under the empty name.
    wchar_t szEmpty[1];
    TovSafeCopy(kThisModule, __LINE__, szEmpty, 1, pszName);
    pszName = L"";
  }
  if (g_TovDebug.IsSilent()) return;
  ++g_TovDebug.m_dwTier;
  m_pszName = pszName;
  g_TovDebug.Print(L"ENTRY:  %s", m_pszName);
}

CTovTraceScope::~CTovTraceScope() {
  if (m_pszName == nullptr) return;
  switch (m_dwKind) {
    case 1:
      g_TovDebug.Print(L"EXIT:  %s, bReturn=%s", m_pszName, *m_pbResult ? L"true" : L"false");
      break;
    case 2:
      g_TovDebug.Print(L"EXIT:  %s, nReturn=%d", m_pszName, *m_pnResult);
      break;
    case 3:
      g_TovDebug.Print(L"EXIT:  %s, res.ulErrCode=%d", m_pszName, m_pResult->ulErrCode);
      break;
    default:
      g_TovDebug.Print(L"EXIT:  %s", m_pszName);
      break;
  }
  --g_TovDebug.m_dwTier;
}
