/*
 * Wraps one key handle of the shared key store and offers typed reads and writes, enumeration and
 * recursive deletion on it. Open and Create drop the key held before; the other methods then pass
 * the new handle to the store and keep its code in m_lLastResult, where callers can ask for the
 * reason of a false return. Multi-string edits go through one helper that reads, changes and
 * writes back in a single store transaction. The object has no lock of its own, and subkey and
 * value enumeration share one position.
 */
#include "FcoeAgent/TovRegKey.h"

#include <cwchar>
#include <new>
#include <string>

#include "Common/Src/TovSecure.h"
#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"
#include "platform/KeyStore.h"
#include "platform/Utf8.h"

namespace {

const wchar_t* const kThisModule = L"..\\..\\Common\\Src\\TovRegKey";
// Buffer sizes in characters, not bytes: the enumerations pass them to the store as they are,
// while the text read passes sizeof its buffer.
constexpr DWORD kSubKeyNameChars = 256;
constexpr DWORD kValueNameChars = 512;
constexpr size_t kStringValueChars = 512;
// Reads of a multi-string that keeps growing under a reader before it fails.
constexpr int kMultiStringReads = 8;

tov::platform::KeyStore& Store() { return tov::platform::GetKeyStore(); }

// Texts of a multi-string, read as consecutive NUL-terminated texts within
// the first nChars characters; empty texts are left out.
void SplitMultiString(const wchar_t* pszData, size_t nChars, std::vector<CTovString>& vecOut) {
  size_t i = 0;
  // An empty text does not end the list. For the five characters a, NUL, NUL, b, NUL the passes
  // start at 0, 2 and 3: the first gives "a", the second is empty and skipped, the third gives
  // "b". A last text without a NUL ends at nChars.
  while (i < nChars) {
    size_t nStart = i;
    while (i < nChars && pszData[i] != L'\0') ++i;
    if (i > nStart) {
      CTovString strText;
      strText = std::wstring(pszData + nStart, i - nStart);
      vecOut.push_back(strText);
    }
    ++i;
  }
}

// The store's code for a failed call of key that may have left LastResult
// at success (memory ran out).
LONG FailureOf(const CTovRegKey& key) {
  return key.LastResult() != ERROR_SUCCESS ? key.LastResult() : ERROR_NOT_ENOUGH_MEMORY;
}

// Reads the multi-string strName of the open key, lets fnEdit change its
// texts and writes them back when fnEdit says it did, all in one store
// transaction: edits that other threads or processes make meanwhile wait,
// so none of them is lost. A missing value is an empty list when bCreate is
// set; otherwise nothing is done and the result is ERROR_FILE_NOT_FOUND.
// Returns the store's code.
template <class Edit>
LONG EditMultiString(CTovRegKey& key, const CTovString& strName, bool bCreate, Edit fnEdit) {
  return Store().RunAtomically(key.GetHKey(), [&]() -> LONG {
    std::vector<CTovString> vecTexts;
    if (!key.GetValue(strName, vecTexts)) {
      // When creation is allowed, a missing value passes on with the empty list that GetValue left
      // in vecTexts.
      if (key.LastResult() != ERROR_FILE_NOT_FOUND || !bCreate) return FailureOf(key);
    }
    // An edit that changes nothing counts as success and writes nothing.
    if (!fnEdit(vecTexts)) return ERROR_SUCCESS;
    return key.SetValue(strName, vecTexts) ? ERROR_SUCCESS : FailureOf(key);
  });
}

// A key store whose folder is missing makes every key "not found"; the
// trace names the folder and the system's reason instead.
void TraceStoreFolder(const wchar_t* pszCaller) {
  const std::string strProblem = tov::platform::KeyStoreFolderProblem(tov::platform::KeyStorePath());
  std::wstring strWide;
  if (strProblem.empty() || !tov::platform::utf8::FromUtf8(strProblem, strWide)) return;
  g_TovDebug.Print(L"%s - %s", pszCaller, strWide.c_str());
}

}  // namespace

CTovRegKey::CTovRegKey() { Init(); }

// Takes over hKey: Close, and with it the destructor, gives the handle back to the store.
CTovRegKey::CTovRegKey(HKEY hKey) {
  Init();
  m_hKey = hKey;
  m_bIsOpened = true;
}

// A copy starts closed. Sharing the handle would make both destructors close it.
CTovRegKey::CTovRegKey(const CTovRegKey& /*other*/) { Init(); }

CTovRegKey::~CTovRegKey() { Close(); }

// The target keeps its own key and state, for the same reason that a copy starts closed.
CTovRegKey& CTovRegKey::operator=(const CTovRegKey& /*other*/) { return *this; }

CTovRegKey& CTovRegKey::operator=(HKEY hKey) {
  m_hKey = hKey;
  m_bIsOpened = true;
  return *this;
}

// Only resets the fields, so a handle still held must be closed before this runs, as Close does.
void CTovRegKey::Init() {
  m_hKey = nullptr;
  m_bIsOpened = false;
  m_lLastResult = ERROR_SUCCESS;
  m_dwEnumIndex = 0;
  m_strKeyName.ClearString();
}

// Ends in Init, so a second Close does nothing. Closing an open key also sets LastResult back to
// success and rewinds the enumeration; read the result first if it is needed.
void CTovRegKey::Close() {
  if (!m_bIsOpened) return;
  Store().CloseKey(m_hKey);
  Init();
}

HKEY CTovRegKey::GetHKey() const { return m_hKey; }

LONG CTovRegKey::LastResult() const { return m_lLastResult; }

void CTovRegKey::SetKeyName(HKEY hRoot, const CTovString& strPath) {
  const wchar_t* pszRoot = tov::platform::PredefinedKeyName(hRoot);
  // A key opened below another open key has no predefined root, so the name is left as it was.
  if (pszRoot == nullptr) return;
  m_strKeyName = std::wstring(pszRoot) + L"\\" + strPath.Str();
}

bool CTovRegKey::Open(HKEY hRoot, const CTovString& strPath, bool bWrite) {
  // Runs before hRoot is used, so hRoot must not be this object's own handle.
  Close();
  HKEY hKey = nullptr;
  m_lLastResult = Store().OpenKey(hRoot, strPath, bWrite, &hKey);
  m_bIsOpened = m_lLastResult == ERROR_SUCCESS;
  if (!m_bIsOpened) TraceStoreFolder(L"CTovRegKey::Open()");
  m_hKey = m_bIsOpened ? hKey : nullptr;
  // Set even after a failed open, so the name then tells the path that was tried. Create sets it
  // only on success.
  SetKeyName(hRoot, strPath);
  return m_bIsOpened;
}

bool CTovRegKey::Create(HKEY hRoot, const CTovString& strPath, bool bWrite, bool bVolatile) {
  Close();
  HKEY hKey = nullptr;
  m_lLastResult = Store().CreateKey(hRoot, strPath, bWrite, bVolatile, &hKey, nullptr);
  m_bIsOpened = m_lLastResult == ERROR_SUCCESS;
  if (!m_bIsOpened) TraceStoreFolder(L"CTovRegKey::Create()");
  m_hKey = m_bIsOpened ? hKey : nullptr;
  if (m_bIsOpened) SetKeyName(hRoot, strPath);
  return m_bIsOpened;
}

// Opens the subkey for reading and closes it again at once. False means that it could not be
// opened for whatever reason; LastResult tells a missing key from other failures.
bool CTovRegKey::SubKeyExists(const CTovString& strPath) {
  if (!m_bIsOpened) return false;
  HKEY hKey = nullptr;
  m_lLastResult = Store().OpenKey(m_hKey, strPath, false, &hKey);
  if (m_lLastResult != ERROR_SUCCESS) return false;
  Store().CloseKey(hKey);
  return true;
}

bool CTovRegKey::GetValue(const CTovString& strName, DWORD& dwValue) {
  bool bResult = false;
  CTovTraceScope trace(L"CTovRegKey::GetValue", &bResult);
  if (!m_bIsOpened) return bResult;
  g_TovDebug.Print(L"CTovRegKey::GetValue m_bIsOpened = true");
  DWORD dwType = REG_NONE;
  DWORD cbData = sizeof(DWORD);
  // The store writes straight into dwValue, so the caller's number may have changed even when the
  // result is false. LastResult can then still be success: a REG_BINARY value of four bytes is
  // read without error but fails the type test below.
  m_lLastResult = Store().QueryValue(m_hKey, strName, &dwType, reinterpret_cast<BYTE*>(&dwValue), &cbData);
  g_TovDebug.Print(L"CTovRegKey::GetValue :%d", m_lLastResult);
  // The type is known also when the data did not fit (a text of another type).
  bool bTypeKnown = m_lLastResult == ERROR_SUCCESS || m_lLastResult == ERROR_MORE_DATA;
  if (bTypeKnown && dwType != REG_DWORD) {
    g_TovDebug.Print(L"CTovRegKey::GetValue dwRegType != REG_DWORD ");
  }
  // A shorter REG_DWORD would leave some of the caller's bytes in place.
  bResult = m_lLastResult == ERROR_SUCCESS && dwType == REG_DWORD && cbData == sizeof(DWORD);
  return bResult;
}

bool CTovRegKey::GetValue(const CTovString& strName, CTovString& strValue) {
  CTovTraceScope trace(L"CTovRegKey::GetValue");
  strValue.ClearString();
  if (!m_bIsOpened) return false;
  // Holds 512 characters; a longer text makes the read fail and leaves strValue empty. The type is
  // not asked for, so the data is taken as characters whatever its type.
  wchar_t szBuffer[kStringValueChars] = {};
  DWORD cbData = sizeof(szBuffer);
  m_lLastResult = Store().QueryValue(m_hKey, strName, nullptr, reinterpret_cast<BYTE*>(szBuffer), &cbData);
  if (m_lLastResult != ERROR_SUCCESS) return false;
  // Data that fills the buffer may carry no terminator.
  strValue = std::wstring(szBuffer, wcsnlen(szBuffer, kStringValueChars));
  return true;
}

bool CTovRegKey::GetValue(const CTovString& strName, std::vector<CTovString>& vecValue) {
  m_lLastResult = ERROR_SUCCESS;
  vecValue.clear();
  if (!m_bIsOpened) return false;
  DWORD cbSize = 0;
  // Asks for the size only; a missing value already ends here, with the code that EditMultiString
  // looks for.
  m_lLastResult = Store().QueryValue(m_hKey, strName, nullptr, nullptr, &cbSize);
  if (m_lLastResult != ERROR_SUCCESS) return false;
  std::vector<wchar_t> vecBuffer;
  DWORD cbRead = 0;
  // A value another writer made longer after its size was asked is read
  // again at the size it has now.
  for (int nRead = 0; nRead < kMultiStringReads; ++nRead) {
    // Zero-filled with room to spare, so the last text always ends in a NUL.
    DWORD cbBuffer = cbSize + 5;
    try {
      // Sizes are in bytes, so the division rounds up to whole characters. With a wchar_t of 4
      // bytes, a value of 16 bytes gives cbBuffer 21 and a buffer of 6 characters, or 24 bytes.
      vecBuffer.assign((cbBuffer + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
    } catch (const std::bad_alloc&) {
      // On the first pass LastResult still says success here; FailureOf turns that into a memory
      // error for the multi-string edits.
      return false;
    }
    cbRead = cbBuffer;
    m_lLastResult = Store().QueryValue(m_hKey, strName, nullptr, reinterpret_cast<BYTE*>(vecBuffer.data()), &cbRead);
    // Only a value that outgrew the buffer is read again, with the size just reported. If the last
    // pass still finds it too long, ERROR_MORE_DATA stays and the read fails below.
    if (m_lLastResult != ERROR_MORE_DATA) break;
    cbSize = cbRead;
  }
  if (m_lLastResult != ERROR_SUCCESS) return false;
  // Splits only what the store delivered, in characters, not the spare zeros behind it.
  SplitMultiString(vecBuffer.data(), cbRead / sizeof(wchar_t), vecValue);
  return true;
}

// Reads raw data of any type. dwSize goes in as the room in pBuffer and comes back as the store's
// byte count.
bool CTovRegKey::GetValue(const CTovString& strName, BYTE* pBuffer, DWORD& dwSize) {
  if (!m_bIsOpened) return false;
  m_lLastResult = Store().QueryValue(m_hKey, strName, nullptr, pBuffer, &dwSize);
  return m_lLastResult == ERROR_SUCCESS;
}

bool CTovRegKey::SetValue(const CTovString& strName, DWORD dwValue) {
  if (!m_bIsOpened) return false;
  m_lLastResult = Store().SetValue(m_hKey, strName, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(DWORD));
  return m_lLastResult == ERROR_SUCCESS;
}

bool CTovRegKey::SetValue(const CTovString& strName, CTovString strValue, bool bExpandable) {
  m_lLastResult = ERROR_SUCCESS;
  if (!m_bIsOpened) return false;
  // The stored size is in bytes and includes the terminator: "ab" takes (2 + 1) * 4 = 12 bytes
  // with a wchar_t of 4 bytes.
  auto cbData = static_cast<DWORD>((strValue.Length() + 1) * sizeof(wchar_t));
  m_lLastResult = Store().SetValue(m_hKey, strName, bExpandable ? REG_EXPAND_SZ : REG_SZ,
                                   reinterpret_cast<const BYTE*>(static_cast<const wchar_t*>(strValue)), cbData);
  return m_lLastResult == ERROR_SUCCESS;
}

bool CTovRegKey::SetValue(const CTovString& strName, std::vector<CTovString> vecValue) {
  m_lLastResult = ERROR_SUCCESS;
  if (!m_bIsOpened) return false;
  // Starts at 1 for the NUL that closes the list. "ab" and "c" need 1 + 3 + 2 = 6 characters: they
  // go to offsets 0 and 3, and the zero at 5 ends the list. An empty list is stored as that single
  // NUL.
  size_t nChars = 1;
  for (const CTovString& strText : vecValue) nChars += strText.Length() + 1;
  std::vector<wchar_t> vecBuffer;
  try {
    vecBuffer.assign(nChars, L'\0');
  } catch (const std::bad_alloc&) {
    g_TovDebug.Error(kThisModule, __LINE__, L"ERROR:  Unable to allocate memory");
    return false;
  }
  size_t nOffset = 0;
  for (const CTovString& strText : vecValue) {
    TovSafeCopy(kThisModule, __LINE__, vecBuffer.data() + nOffset, nChars - nOffset, strText);
    // Steps over the text and its terminator, so the next text starts right behind it. An empty
    // text takes one NUL here and is left out when the value is read back.
    nOffset += strText.Length() + 1;
  }
  m_lLastResult = Store().SetValue(m_hKey, strName, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(vecBuffer.data()),
                                   static_cast<DWORD>(nChars * sizeof(wchar_t)));
  return m_lLastResult == ERROR_SUCCESS;
}

bool CTovRegKey::SetValue(const CTovString& strName, const BYTE* pBuffer, DWORD dwSize) {
  m_lLastResult = ERROR_SUCCESS;
  if (!m_bIsOpened) return false;
  m_lLastResult = Store().SetValue(m_hKey, strName, REG_BINARY, pBuffer, dwSize);
  return m_lLastResult == ERROR_SUCCESS;
}

// REG_NONE also stands for a closed key and for a failed query; only the failed query leaves an
// error in LastResult.
DWORD CTovRegKey::GetRegType(const CTovString& strName) {
  m_lLastResult = ERROR_SUCCESS;
  if (!m_bIsOpened) return REG_NONE;
  DWORD dwType = REG_NONE;
  m_lLastResult = Store().QueryValue(m_hKey, strName, &dwType, nullptr, nullptr);
  return m_lLastResult == ERROR_SUCCESS ? dwType : REG_NONE;
}

bool CTovRegKey::ValueExists(const CTovString& strName) {
  CTovTraceScope trace(L"CTovRegKey::ValueExists");
  if (!m_bIsOpened) return false;
  // Asks for neither type nor data, so the value's length cannot make the test fail.
  m_lLastResult = Store().QueryValue(m_hKey, strName, nullptr, nullptr, nullptr);
  return m_lLastResult == ERROR_SUCCESS;
}

// Unlike the writes, this reports success on a closed key.
bool CTovRegKey::DeleteValue(const CTovString& strName) {
  m_lLastResult = ERROR_SUCCESS;
  if (m_bIsOpened) m_lLastResult = Store().DeleteValue(m_hKey, strName);
  return m_lLastResult == ERROR_SUCCESS;
}

bool CTovRegKey::AddValueToMultiString(const CTovString& strName, const CTovString& strText) {
  if (!m_bIsOpened) return false;
  // A missing value is started afresh; a list that could not be read for
  // another reason is never overwritten.
  m_lLastResult = EditMultiString(*this, strName, true, [&](std::vector<CTovString>& vecTexts) {
    for (const CTovString& strEntry : vecTexts) {
      // A match means that the text is already listed: false skips the write, and the call still
      // succeeds.
      if (strEntry.CompareI(strText)) return false;
    }
    vecTexts.push_back(strText);
    return true;
  });
  return m_lLastResult == ERROR_SUCCESS;
}

bool CTovRegKey::RemoveValueFromMultiString(const CTovString& strName, const CTovString& strText) {
  // Like DeleteValue, a closed key has nothing to remove.
  if (!m_bIsOpened) return true;
  m_lLastResult = EditMultiString(*this, strName, false, [&](std::vector<CTovString>& vecTexts) {
    // Removes every matching entry, not just the first, and the value is written back only if
    // something went. Removing the last text leaves an empty list stored; the value itself is not
    // deleted.
    return std::erase_if(vecTexts, [&](const CTovString& strEntry) { return strEntry.CompareI(strText); }) > 0;
  });
  // A missing value holds no text to remove.
  return m_lLastResult == ERROR_SUCCESS || m_lLastResult == ERROR_FILE_NOT_FOUND;
}

// A list that could not be read also gives false. The answer may be outdated once another writer
// gets in, so AddValueToMultiString makes its own check inside the transaction.
bool CTovRegKey::IsValueInMultiString(const CTovString& strName, const CTovString& strText) {
  std::vector<CTovString> vecTexts;
  if (!GetValue(strName, vecTexts)) return false;
  for (const CTovString& strEntry : vecTexts) {
    if (strEntry.CompareI(strText)) return true;
  }
  return false;
}

bool CTovRegKey::IsSubStringValueInMultiString(const CTovString& strName, const CTovString& strText,
                                               CTovString& strMatch) {
  std::vector<CTovString> vecTexts;
  if (!GetValue(strName, vecTexts)) return false;
  CTovString strLowerText(strText);
  strLowerText.MakeLower();
  for (const CTovString& strEntry : vecTexts) {
    CTovString strLowerEntry(strEntry);
    strLowerEntry.MakeLower();
    // Both sides are in lower case, so "NET" is found in "Eth-Net0". An empty strText is found in
    // the first entry.
    if (strLowerEntry.Str().find(strLowerText.Str()) != std::wstring::npos) {
      // Returns the entry in its stored spelling; without a match strMatch is left alone.
      strMatch = strEntry;
      return true;
    }
  }
  return false;
}

bool CTovRegKey::EnumSubKey(CTovString& strName) {
  if (!m_bIsOpened) return false;
  // Moves on before the result is known, so an entry that fails, for example because its name is
  // too long for the buffer, is passed over by the next call.
  DWORD dwIndex = m_dwEnumIndex++;
  wchar_t szName[kSubKeyNameChars] = {};
  DWORD cchName = kSubKeyNameChars;
  m_lLastResult = Store().EnumKey(m_hKey, dwIndex, szName, &cchName);
  return FinishEnum(szName, strName);
}

bool CTovRegKey::EnumValue(CTovString& strName) {
  if (!m_bIsOpened) return false;
  // The same position serves EnumSubKey, so finish one enumeration or call ResetEnumeration before
  // starting the other.
  DWORD dwIndex = m_dwEnumIndex++;
  wchar_t szName[kValueNameChars] = {};
  DWORD cchName = kValueNameChars;
  m_lLastResult = Store().EnumValue(m_hKey, dwIndex, szName, &cchName, nullptr, nullptr, nullptr);
  return FinishEnum(szName, strName);
}

bool CTovRegKey::FinishEnum(const wchar_t* pszFound, CTovString& strName) {
  // Rewinds at the end, so the next call starts over. With three entries, indexes 0, 1 and 2
  // succeed, index 3 returns false and the position goes back to 0.
  if (m_lLastResult == ERROR_NO_MORE_ITEMS) m_dwEnumIndex = 0;
  if (m_lLastResult != ERROR_SUCCESS) return false;
  strName = pszFound;
  return true;
}

// Needed when a caller leaves an enumeration before its end, as only the end rewinds by itself.
void CTovRegKey::ResetEnumeration() { m_dwEnumIndex = 0; }

// Deletes a subkey with everything below it, deepest keys first: for A\B\C the order is C, B, A.
// This is not one transaction; after a failure the keys already deleted stay deleted.
bool CTovRegKey::DeleteSubKey(const wchar_t* pszName) {
  if (!m_bIsOpened || pszName == nullptr || *pszName == L'\0') return false;
  CTovRegKey subKey;
  if (!subKey.Open(m_hKey, pszName, false)) {
    // The reason sits in the local object, so it is copied before that object goes away.
    m_lLastResult = subKey.LastResult();
    return false;
  }
  while (true) {
    wchar_t szChild[kSubKeyNameChars] = {};
    DWORD cchChild = kSubKeyNameChars;
    // Index 0 is asked each time because the child found before is gone by then; a rising index
    // would skip the children that moved up.
    if (Store().EnumKey(subKey.GetHKey(), 0, szChild, &cchChild) != ERROR_SUCCESS) break;
    if (!subKey.DeleteSubKey(szChild)) {
      m_lLastResult = subKey.LastResult();
      return false;
    }
  }
  // Gives up the handle on the subkey before the subkey itself is deleted through its parent.
  subKey.Close();
  m_lLastResult = RemoveSubKey(pszName);
  return m_lLastResult == ERROR_SUCCESS;
}

LONG CTovRegKey::RemoveSubKey(const wchar_t* pszName) {
  // A null handle counts as nothing to delete. DeleteSubKey tests only the open flag, which the
  // HKEY constructor sets for a null handle too.
  if (m_hKey == nullptr) return ERROR_SUCCESS;
  return Store().DeleteKey(m_hKey, pszName);
}

// Returns the store's code instead of a bool, so zero means success here.
LONG CTovRegKey::FlushKey() {
  CTovTraceScope trace(L"CTovRegKey::FlushKey");
  m_lLastResult = Store().FlushKey(m_hKey);
  if (m_lLastResult == ERROR_SUCCESS) {
    g_TovDebug.Print(L"CTovRegKey::RegFlushKey Success");
  } else {
    g_TovDebug.Print(L"CTovRegKey::RegFlushKey Failure: %ld", static_cast<long>(m_lLastResult));
  }
  return m_lLastResult;
}
