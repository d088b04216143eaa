#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <memory>
#include <string>

#include "platform/DcbService.h"
#include "platform/Utf8.h"

namespace tov::platform {
namespace {

// The DCB service's I/O-control interface: after IUnknown's three entries,
// the PFC state query, the application state query and the DCB
// configuration query, in this order. The records are the service's own
// layouts (DcbService.h).
const IID kIidDcbIoControl = {0xC3D1B84B, 0x7B80, 0x404E, {0xBB, 0x91, 0xE9, 0xF5, 0x4D, 0xE5, 0xF3, 0xA8}};

struct IDcbIoControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_pfc_state(BSTR bstrAdapterId, DcbPfcRecord* pRecord) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_app_oper_state(BSTR bstrAdapterId, boolean bFlag, DcbAppRecord* pRecord) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_dcb_config(BSTR bstrAdapterId, DcbConfigRecord* pRecord) = 0;
};

// The adapter identifier as the BSTR the interface takes; owned.
class AdapterBstr {
 public:
  explicit AdapterBstr(const std::string& strAdapterId) {
    std::wstring strWide;
    if (utf8::FromUtf8(strAdapterId, strWide)) {
      m_bstr = SysAllocStringLen(strWide.data(), static_cast<UINT>(strWide.size()));
    }
  }
  ~AdapterBstr() { SysFreeString(m_bstr); }
  AdapterBstr(const AdapterBstr&) = delete;
  AdapterBstr& operator=(const AdapterBstr&) = delete;
  BSTR Get() const { return m_bstr; }

 private:
  BSTR m_bstr = nullptr;
};

class ComDcbIoControl final : public DcbIoControl {
 public:
  explicit ComDcbIoControl(IDcbIoControl* pObject) : m_pObject(pObject) {}
  ~ComDcbIoControl() override { m_pObject->Release(); }
  ComDcbIoControl(const ComDcbIoControl&) = delete;
  ComDcbIoControl& operator=(const ComDcbIoControl&) = delete;

  std::int32_t GetPfcState(const std::string& strAdapterId, DcbPfcRecord& rec) override {
    AdapterBstr bstr(strAdapterId);
    if (bstr.Get() == nullptr) return E_INVALIDARG;
    return m_pObject->get_pfc_state(bstr.Get(), &rec);
  }
  std::int32_t GetAppOperState(const std::string& strAdapterId, bool bFlag, DcbAppRecord& rec) override {
    AdapterBstr bstr(strAdapterId);
    if (bstr.Get() == nullptr) return E_INVALIDARG;
    return m_pObject->get_app_oper_state(bstr.Get(), bFlag ? 1 : 0, &rec);
  }
  std::int32_t GetDcbConfig(const std::string& strAdapterId, DcbConfigRecord& rec) override {
    AdapterBstr bstr(strAdapterId);
    if (bstr.Get() == nullptr) return E_INVALIDARG;
    return m_pObject->get_dcb_config(bstr.Get(), &rec);
  }

 private:
  IDcbIoControl* m_pObject;
};

HRESULT ClassOf(const char* pszProgId, CLSID& clsid) {
  std::wstring strProgId;
  if (pszProgId == nullptr || !utf8::FromUtf8(pszProgId, strProgId)) return E_INVALIDARG;
  return CLSIDFromProgID(strProgId.c_str(), &clsid);
}

// COM on the calling thread for as long as the bus lives. A thread that had
// COM already in the other threading model keeps it (RPC_E_CHANGED_MODE):
// COM works there all the same, and it is not this object's to end.
class ComDcbBus final : public DcbBus {
 public:
  explicit ComDcbBus(bool bOwnsCom) : m_bOwnsCom(bOwnsCom) {}
  ~ComDcbBus() override {
    if (m_bOwnsCom) CoUninitialize();
  }
  ComDcbBus(const ComDcbBus&) = delete;
  ComDcbBus& operator=(const ComDcbBus&) = delete;

  // The program identifier is registered (the service's server is known).
  std::int32_t FindService(const char* pszProgId) override {
    CLSID clsid{};
    return ClassOf(pszProgId, clsid);
  }

  // The object lives in the service's process (a local server).
  std::int32_t CreateObject(const char* pszProgId, std::unique_ptr<DcbIoControl>& spObject) override {
    spObject.reset();
    CLSID clsid{};
    HRESULT hr = ClassOf(pszProgId, clsid);
    if (FAILED(hr)) return hr;
    void* pObject = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, kIidDcbIoControl, &pObject);
    if (FAILED(hr)) return hr;
    spObject = std::make_unique<ComDcbIoControl>(static_cast<IDcbIoControl*>(pObject));
    return hr;
  }

 private:
  bool m_bOwnsCom;
};

}  // namespace

// COM's own call timeouts apply to a local server; dwTimeoutMs is not used.
std::int32_t OpenDcbBus(std::unique_ptr<DcbBus>& spBus, std::uint32_t /*dwTimeoutMs*/) {
  spBus.reset();
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return hr;
  spBus = std::make_unique<ComDcbBus>(SUCCEEDED(hr));
  return S_OK;
}

}  // namespace tov::platform
