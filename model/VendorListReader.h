// ReadVendorList: the two-pass read of a list whose size only the vendor
// library knows (target list, FCP target mapping).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovWinTypes.h"

namespace tov::model {

// The trace lines of one list. pszSucceeded and the two failure lines take
// two counts; the allocation lines are written in pairs.
struct VendorListTexts {
  const wchar_t* pszSucceeded;  // "... succeeded, dwNoOfTargets = %d"
  const wchar_t* pszNoEntries;
  const wchar_t* pszOneEntry;
  const wchar_t* pszFirstFailed;   // capacity, reported count
  const wchar_t* pszSecondFailed;  // capacity, reported count
  const wchar_t* pszFirstAlloc[2];
  const wchar_t* pszSecondAlloc[2];
};

// A count the library reports beyond this is not believed: the buffer it
// would need is out of all proportion to any adapter.
constexpr DWORD kMaxVendorListEntries = 65536;

// The buffer is allocated as bytes; new[] aligns it for any record type.
template <typename ListT>
struct VendorListBuffer {
  std::unique_ptr<unsigned char[]> spBytes;
  ListT* List() const { return reinterpret_cast<ListT*>(spBytes.get()); }
};

// Zero-filled buffer of nBytes; empty when the allocation fails.
template <typename ListT>
VendorListBuffer<ListT> AllocateVendorList(size_t nBytes) {
  return {std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[nBytes]())};
}

// Reads the whole list into vecOut: first with room for one entry, then, when
// the library asks for more, with room for the count it reports. Only entries
// inside the buffer and inside the library's count are copied.
//   fnBytes(n)       bytes of a list of n entries
//   fnCount(list)    the list's 32-bit count field
//   fnEntries(list)  its first entry
//   fnCall(list, bMoreData, dwCount)  the library call
template <typename ListT, typename EntryT, typename BytesFn, typename CountFn, typename EntriesFn, typename CallFn>
bool ReadVendorList(const VendorListTexts& text, BytesFn fnBytes, CountFn fnCount, EntriesFn fnEntries, CallFn fnCall,
                    std::vector<EntryT>& vecOut) {
  DWORD dwCapacity = 1;
  auto buffer = AllocateVendorList<ListT>(fnBytes(dwCapacity));
  if (!buffer.spBytes) {
    g_TovDebug.Print(L"%s", text.pszFirstAlloc[0]);
    g_TovDebug.Print(L"%s", text.pszFirstAlloc[1]);
    return false;
  }
  fnCount(*buffer.List()) = dwCapacity;
  bool bMoreData = false;
  DWORD dwCount = 0;
  if (fnCall(buffer.List(), bMoreData, dwCount)) {
    g_TovDebug.Print(text.pszSucceeded, static_cast<int>(dwCount));
    if (static_cast<int>(dwCount) <= 0) {
      g_TovDebug.Print(L"%s", text.pszNoEntries);
    } else if (dwCount == 1) {
      g_TovDebug.Print(L"%s", text.pszOneEntry);
    }
  } else {
    if (!bMoreData) {
      return false;
    }
    g_TovDebug.Print(text.pszFirstFailed, static_cast<int>(dwCapacity), static_cast<int>(dwCount));
    if (dwCount > kMaxVendorListEntries) {
      g_TovDebug.Print(L"the library reports %u entries, more than %u - the list is not read", dwCount,
                       kMaxVendorListEntries);
      return false;
    }
    dwCapacity = dwCount;
    buffer = AllocateVendorList<ListT>(fnBytes(dwCapacity));
    if (!buffer.spBytes) {
      g_TovDebug.Print(L"%s", text.pszSecondAlloc[0]);
      g_TovDebug.Print(L"%s", text.pszSecondAlloc[1]);
      return false;
    }
    fnCount(*buffer.List()) = dwCapacity;
    if (!fnCall(buffer.List(), bMoreData, dwCount)) {
      g_TovDebug.Print(text.pszSecondFailed, static_cast<int>(dwCapacity), static_cast<int>(dwCount));
      return false;
    }
    g_TovDebug.Print(text.pszSucceeded, static_cast<int>(dwCount));
  }
  const DWORD dwFilled = std::min({dwCount, dwCapacity, static_cast<DWORD>(fnCount(*buffer.List()))});
  const EntryT* pEntries = fnEntries(*buffer.List());
  vecOut.assign(pEntries, pEntries + dwFilled);
  return true;
}

}  // namespace tov::model
