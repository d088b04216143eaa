// ReadVendorList: the two-pass read of a list whose size only the vendor
// library knows (target list, FCP target mapping).
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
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

// Reads of one list in a row: the first sizes it, the others follow counts
// that grew in between (another process adding ports or targets). A list
// still growing after these is not read.
constexpr int kMaxVendorListReads = 4;

// Reads the whole list into vecOut: first with room for one entry, then, as
// long as the library says the list did not fit, with room for the count it
// reports, at most kMaxVendorListReads calls in all. Only entries inside the
// buffer and inside the library's count are copied. False (vecOut
// untouched) when the list could not be read whole.
//   fnBytes(n)       bytes of a list of n entries
//   fnCount(list)    the list's 32-bit count field
//   fnEntries(list)  its first entry
//   fnCall(list, bMoreData, dwCount)  the library call
template <typename ListT, typename EntryT, typename BytesFn, typename CountFn, typename EntriesFn, typename CallFn>
bool ReadVendorList(const VendorListTexts& text, BytesFn fnBytes, CountFn fnCount, EntriesFn fnEntries, CallFn fnCall,
                    std::vector<EntryT>& vecOut) {
  DWORD dwCapacity = 1;
  VendorListBuffer<ListT> buffer;
  DWORD dwCount = 0;
  bool bFirst = true;
  for (int nRead = 0;; ++nRead) {
    bFirst = nRead == 0;
    buffer = AllocateVendorList<ListT>(fnBytes(dwCapacity));
    if (!buffer.spBytes) {
      const wchar_t* const* ppszLines = bFirst ? text.pszFirstAlloc : text.pszSecondAlloc;
      g_TovDebug.Print(L"%s", ppszLines[0]);
      g_TovDebug.Print(L"%s", ppszLines[1]);
      return false;
    }
    fnCount(*buffer.List()) = dwCapacity;
    bool bMoreData = false;
    dwCount = 0;
    if (fnCall(buffer.List(), bMoreData, dwCount)) {
      break;
    }
    if (!bMoreData && bFirst) {
      return false;
    }
    g_TovDebug.Print(bFirst ? text.pszFirstFailed : text.pszSecondFailed, static_cast<int>(dwCapacity),
                     static_cast<int>(dwCount));
    if (!bMoreData) {
      return false;
    }
    if (nRead + 1 >= kMaxVendorListReads) {
      g_TovDebug.Print(L"the list still did not fit after %d reads - it is not read", kMaxVendorListReads);
      return false;
    }
    if (dwCount > kMaxVendorListEntries) {
      g_TovDebug.Print(L"the library reports %u entries, more than %u - the list is not read", dwCount,
                       kMaxVendorListEntries);
      return false;
    }
    dwCapacity = dwCount;
  }
  g_TovDebug.Print(text.pszSucceeded, static_cast<int>(dwCount));
  if (bFirst) {
    if (static_cast<int>(dwCount) <= 0) {
      g_TovDebug.Print(L"%s", text.pszNoEntries);
    } else if (dwCount == 1) {
      g_TovDebug.Print(L"%s", text.pszOneEntry);
    }
  }
  const DWORD dwFilled = std::min({dwCount, dwCapacity, static_cast<DWORD>(fnCount(*buffer.List()))});
  const EntryT* pEntries = fnEntries(*buffer.List());
  vecOut.assign(pEntries, pEntries + dwFilled);
  return true;
}

// Drops the entries whose WWN (fnWwn(entry), an HBA_WWN) is all zero: no FC
// port has that name, so they are room the library reported but never
// filled. pszList names the list in the trace line.
template <typename EntryT, typename WwnFn>
void DropUnnamedEntries(std::vector<EntryT>& vecEntries, WwnFn fnWwn, const wchar_t* pszList) {
  const size_t nDropped = std::erase_if(vecEntries, [&](const EntryT& entry) {
    const auto& wwn = fnWwn(entry).wwn;
    return std::all_of(std::begin(wwn), std::end(wwn), [](auto b) { return b == 0; });
  });
  if (nDropped != 0) {
    g_TovDebug.Print(L"%s: %u entries without a WWN are skipped", pszList, static_cast<unsigned int>(nDropped));
  }
}

}  // namespace tov::model
