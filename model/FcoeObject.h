// CTovFcoeObject: the common base of the FCoE model objects.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

// hbaapi.h uses struct tm without including <ctime>, so it comes after it.
#include <hbaapi.h>

#include "FcoeAgent/TovString.h"
#include "cache/CacheCollection.h"

class CHBAAPIInt;

// Holds what every model object (HBA, fabric, port, target, LUN, VLAN) has:
// its lock, the shared HBA-API binding, its names, the adapter handle and
// its cache. Not copyable: the cache points back at this object.
//
// Locking: m_cs is the object's critical section. It serialises the
// object's work with the vendor library and every use of m_spCache, whose
// operations take it themselves (refresh callbacks run under it). It is
// recursive; a parent may take a child's lock while holding its own, never
// the other way round.
class CTovFcoeObject {
 public:
  // pHBAAPI is not owned and must outlive the object. The HBA passes handle
  // 0; children pass their parent's handle.
  CTovFcoeObject(CHBAAPIInt* pHBAAPI, const CTovString& strName, const CTovString& strAdapterInfo, HBA_HANDLE hAdapter);
  ~CTovFcoeObject();

  CTovFcoeObject(const CTovFcoeObject&) = delete;
  CTovFcoeObject& operator=(const CTovFcoeObject&) = delete;

  // Eight bytes, byte 0 first, as "20:00:00:1B:21:AA:BB:CC"; a null pointer
  // gives the empty text.
  static void FormatWWN(const HBA_UINT8* pWWN, CTovString& strOut);
  // True for exactly eight colon-separated groups of two hexadecimal digits
  // (any case).
  static bool ValidateWWN(const wchar_t* pszWWN);

  // The cached value of dwKey as a T (each key holds one type); null when the
  // key is unknown, its refresh failed or it holds no value.
  template <typename T>
  std::shared_ptr<T> CachedValue(std::uint32_t dwKey) {
    std::shared_ptr<void> spValue;
    if (!m_spCache || !m_spCache->Get(dwKey, spValue)) {
      return nullptr;
    }
    return std::static_pointer_cast<T>(std::move(spValue));
  }

  // Public so that an object can read another's names and handle (a parent
  // reading its child's); changes go through the owning object.
  std::recursive_mutex m_cs;
  // 1 once the HBA has tried to open its adapter, with or without success.
  HBA_UINT32 m_bOpened;
  CHBAAPIInt* m_pHBAAPI;
  CTovString m_strAdapterInfo;
  CTovString m_strName;
  HBA_HANDLE m_hAdapter;
  std::shared_ptr<CacheCollection> m_spCache;
  bool m_bCsReady;
};
