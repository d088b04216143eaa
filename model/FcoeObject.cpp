#include "model/FcoeObject.h"

#include <cstddef>

namespace {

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
  if (pWWN == nullptr) {
    strOut = L"";
    return;
  }
  // The text of the WWN format (id 1112, eight "%02X" groups joined by
  // ':'), written directly: a walk formats several WWNs per LUN.
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  wchar_t szText[3 * 8];
  for (int i = 0; i < 8; ++i) {
    szText[3 * i] = kDigits[pWWN[i] >> 4];
    szText[3 * i + 1] = kDigits[pWWN[i] & 0xF];
    szText[3 * i + 2] = i < 7 ? L':' : L'\0';
  }
  strOut = szText;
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
