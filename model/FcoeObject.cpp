#include "model/FcoeObject.h"

#include <cstddef>

namespace {

constexpr unsigned int kWwnFormatTextId = 1112;
constexpr size_t kWwnBytes = 8;
constexpr size_t kWwnTextLength = kWwnBytes * 3 - 1;

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f'); }

}  // namespace

CTovFcoeObject::CTovFcoeObject(CHBAAPIInt* pHBAAPI, const CTovString& strName, const CTovString& strAdapterInfo,
                               HBA_HANDLE hAdapter)
    : m_bOpened(0),
      m_pHBAAPI(pHBAAPI),
      m_strAdapterInfo(strAdapterInfo),
      m_strName(strName),
      m_hAdapter(hAdapter),
      m_bCsReady(true) {
  m_spCache = std::make_shared<CacheCollection>(this, m_strName, &m_cs);
}

CTovFcoeObject::~CTovFcoeObject() {
  if (m_bCsReady) {
    // Waits for a thread still inside the object's critical section.
    m_cs.lock();
    m_cs.unlock();
    m_bCsReady = false;
  }
  m_bOpened = 0;
  m_spCache.reset();
}

void CTovFcoeObject::FormatWWN(const HBA_UINT8* pWWN, CTovString& strOut) {
  strOut = L"";
  if (pWWN == nullptr) {
    return;
  }
  CTovString strFormat;
  strFormat.LoadCommonResString(kWwnFormatTextId);
  strOut.FormatString(strFormat, static_cast<unsigned int>(pWWN[0]), static_cast<unsigned int>(pWWN[1]),
                      static_cast<unsigned int>(pWWN[2]), static_cast<unsigned int>(pWWN[3]),
                      static_cast<unsigned int>(pWWN[4]), static_cast<unsigned int>(pWWN[5]),
                      static_cast<unsigned int>(pWWN[6]), static_cast<unsigned int>(pWWN[7]));
}

bool CTovFcoeObject::ValidateWWN(const wchar_t* pszWWN) {
  if (pszWWN == nullptr) {
    return false;
  }
  // Eight two-character groups and seven separators: every third character
  // is the separator, every other one a hexadecimal digit.
  size_t i = 0;
  for (; pszWWN[i] != L'\0'; ++i) {
    if (i >= kWwnTextLength) {
      return false;
    }
    const bool bSeparatorPlace = (i % 3) == 2;
    if (bSeparatorPlace ? pszWWN[i] != L':' : !IsHexDigit(pszWWN[i])) {
      return false;
    }
  }
  return i == kWwnTextLength;
}
