// The DCB service over D-Bus, with sd-bus.
//
// A program identifier "Name.Class.Version" stands for the bus name
// "com.kavel.<Name>", the object "/com/kavel/<Name>/<Class>" and the
// interface "com.kavel.<Name>.<Class><Version>"; docs/dcb.md lists the
// methods. Every call carries a deadline, including the connection
// handshake, so nothing here can block for longer than the timeout given to
// OpenDcbBus.
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/DcbService.h"
#include "platform/posix/SdBusConnection.h"

namespace tov::platform {
namespace {

constexpr const char* kBusDriverName = "org.freedesktop.DBus";
constexpr const char* kBusDriverPath = "/org/freedesktop/DBus";
constexpr const char* kBusDriverInterface = "org.freedesktop.DBus";

struct DcbEndpoint {
  std::string strName;
  std::string strPath;
  std::string strInterface;
};

// Only identifiers made of plain name characters are accepted, so whatever
// is derived is a valid bus name, path and interface.
bool EndpointFromProgId(const char* pszProgId, DcbEndpoint& ep) {
  if (pszProgId == nullptr) {
    return false;
  }
  const std::string_view sv(pszProgId);
  const size_t nFirst = sv.find('.');
  const size_t nSecond = nFirst == std::string_view::npos ? nFirst : sv.find('.', nFirst + 1);
  if (nSecond == std::string_view::npos) {
    return false;
  }
  const std::string_view svName = sv.substr(0, nFirst);
  const std::string_view svClass = sv.substr(nFirst + 1, nSecond - nFirst - 1);
  const std::string_view svVersion = sv.substr(nSecond + 1);
  if (!IsNamePart(svName, false) || !IsNamePart(svClass, false) || !IsNamePart(svVersion, true)) {
    return false;
  }
  const std::string strName(svName);
  const std::string strClass(svClass);
  ep.strName = "com.kavel." + strName;
  ep.strPath = "/com/kavel/" + strName + "/" + strClass;
  ep.strInterface = ep.strName + "." + strClass + std::string(svVersion);
  return true;
}

// Sends a prepared call and waits for its reply at most usTimeout. Error
// replies become negative errno values (sd-bus's mapping of error names).
int Call(sd_bus* pBus, sd_bus_message* pCall, std::uint64_t usTimeout, MessagePtr& spReply) {
  sd_bus_message* pReply = nullptr;
  BusError error;
  const int r = sd_bus_call(pBus, pCall, usTimeout, error.Get(), &pReply);
  spReply.reset(pReply);
  return r < 0 ? r : 0;
}

int NewCall(sd_bus* pBus, const char* pszDest, const char* pszPath, const char* pszInterface, const char* pszMember,
            MessagePtr& spCall) {
  sd_bus_message* pCall = nullptr;
  const int r = sd_bus_message_new_method_call(pBus, &pCall, pszDest, pszPath, pszInterface, pszMember);
  spCall.reset(pCall);
  return r;
}

// A call to the bus driver taking one string argument.
int CallDriver(sd_bus* pBus, std::uint64_t usTimeout, const char* pszMember, const std::string& strArg,
               MessagePtr& spReply) {
  MessagePtr spCall;
  int r = NewCall(pBus, kBusDriverName, kBusDriverPath, kBusDriverInterface, pszMember, spCall);
  if (r >= 0) {
    r = sd_bus_message_append(spCall.get(), "s", strArg.c_str());
  }
  return r < 0 ? r : Call(pBus, spCall.get(), usTimeout, spReply);
}

int GetNameOwner(sd_bus* pBus, std::uint64_t usTimeout, const std::string& strName, std::string& strOwner) {
  MessagePtr spReply;
  int r = CallDriver(pBus, usTimeout, "GetNameOwner", strName, spReply);
  const char* pszOwner = nullptr;
  if (r >= 0) {
    r = sd_bus_message_read(spReply.get(), "s", &pszOwner);
  }
  if (r < 0) {
    return r;
  }
  strOwner = pszOwner;
  return 0;
}

int StartService(sd_bus* pBus, std::uint64_t usTimeout, const std::string& strName) {
  MessagePtr spCall;
  int r = NewCall(pBus, kBusDriverName, kBusDriverPath, kBusDriverInterface, "StartServiceByName", spCall);
  if (r >= 0) {
    r = sd_bus_message_append(spCall.get(), "su", strName.c_str(), 0u);
  }
  MessagePtr spReply;
  return r < 0 ? r : Call(pBus, spCall.get(), usTimeout, spReply);
}

// Owned now, or the bus knows how to start it (an activation file).
int IsProvided(sd_bus* pBus, std::uint64_t usTimeout, const std::string& strName, bool& bProvided) {
  MessagePtr spReply;
  int nOwned = 0;
  int r = CallDriver(pBus, usTimeout, "NameHasOwner", strName, spReply);
  if (r >= 0) {
    r = sd_bus_message_read(spReply.get(), "b", &nOwned);
  }
  if (r < 0 || nOwned != 0) {
    bProvided = nOwned != 0;
    return r < 0 ? r : 0;
  }
  MessagePtr spCall;
  r = NewCall(pBus, kBusDriverName, kBusDriverPath, kBusDriverInterface, "ListActivatableNames", spCall);
  if (r >= 0) {
    r = Call(pBus, spCall.get(), usTimeout, spReply);
  }
  char** ppNames = nullptr;
  if (r >= 0) {
    r = sd_bus_message_read_strv(spReply.get(), &ppNames);
  }
  bProvided = false;
  for (char** pp = ppNames; pp != nullptr && *pp != nullptr; ++pp) {
    bProvided = bProvided || strName == *pp;
    free(*pp);
  }
  free(ppNames);
  return r < 0 ? r : 0;
}

class SdBusDcbIoControl final : public DcbIoControl {
 public:
  SdBusDcbIoControl(SharedBus spBus, std::string strOwner, DcbEndpoint ep, std::uint64_t usTimeout)
      : m_spBus(std::move(spBus)), m_strOwner(std::move(strOwner)), m_ep(std::move(ep)), m_usTimeout(usTimeout) {}

  std::int32_t GetPfcState(const std::string& strAdapterId, DcbPfcRecord& rec) override {
    MessagePtr spReply;
    std::int32_t nAnswer = 0;
    int r = Query("GetPfcState", strAdapterId, nullptr, spReply, nAnswer);
    const void* pWords = nullptr;
    size_t nSize = 0;
    if (r >= 0) {
      r = sd_bus_message_read_array(spReply.get(), 'u', &pWords, &nSize);
    }
    if (r >= 0 && nSize != sizeof(rec.dwPfcEnabled)) {
      r = -EBADMSG;
    }
    if (r < 0) {
      return r;
    }
    std::memcpy(rec.dwPfcEnabled, pWords, nSize);
    return nAnswer;
  }

  std::int32_t GetAppOperState(const std::string& strAdapterId, bool bFlag, DcbAppRecord& rec) override {
    MessagePtr spReply;
    std::int32_t nAnswer = 0;
    const int nFlag = bFlag ? 1 : 0;
    int r = Query("GetAppOperState", strAdapterId, &nFlag, spReply, nAnswer);
    if (r >= 0) {
      r = sd_bus_message_read(spReply.get(), "y", &rec.bFcoePriorityMap);
    }
    return r < 0 ? r : nAnswer;
  }

  std::int32_t GetDcbConfig(const std::string& strAdapterId, DcbConfigRecord& rec) override {
    MessagePtr spReply;
    std::int32_t nAnswer = 0;
    int r = Query("GetDcbConfig", strAdapterId, nullptr, spReply, nAnswer);
    if (r >= 0) {
      r = sd_bus_message_read(spReply.get(), "y", &rec.bDcbEnabled);
    }
    return r < 0 ? r : nAnswer;
  }

 private:
  // Calls a method of the object with the adapter identifier (and the flag,
  // when given) and reads the answer that leads every reply.
  int Query(const char* pszMember, const std::string& strAdapterId, const int* pnFlag, MessagePtr& spReply,
            std::int32_t& nAnswer) {
    MessagePtr spCall;
    sd_bus* pBus = m_spBus.get();
    int r = NewCall(pBus, m_strOwner.c_str(), m_ep.strPath.c_str(), m_ep.strInterface.c_str(), pszMember, spCall);
    if (r >= 0) {
      r = sd_bus_message_append(spCall.get(), "s", strAdapterId.c_str());
    }
    if (r >= 0 && pnFlag != nullptr) {
      r = sd_bus_message_append(spCall.get(), "b", *pnFlag);
    }
    if (r >= 0) {
      r = Call(pBus, spCall.get(), m_usTimeout, spReply);
    }
    if (r >= 0) {
      r = sd_bus_message_read(spReply.get(), "i", &nAnswer);
    }
    return r;
  }

  SharedBus m_spBus;
  std::string m_strOwner;  // unique name of the instance this object is bound to
  DcbEndpoint m_ep;
  std::uint64_t m_usTimeout;
};

class SdBusDcbBus final : public DcbBus {
 public:
  SdBusDcbBus(SharedBus spBus, std::uint64_t usTimeout) : m_spBus(std::move(spBus)), m_usTimeout(usTimeout) {}

  std::int32_t FindService(const char* pszProgId) override {
    DcbEndpoint ep;
    if (!EndpointFromProgId(pszProgId, ep)) {
      return -EINVAL;
    }
    bool bProvided = false;
    const int r = IsProvided(m_spBus.get(), m_usTimeout, ep.strName, bProvided);
    if (r < 0) {
      return r;
    }
    return bProvided ? 0 : -ENOENT;
  }

  std::int32_t CreateObject(const char* pszProgId, std::unique_ptr<DcbIoControl>& spObject) override {
    spObject.reset();
    DcbEndpoint ep;
    if (!EndpointFromProgId(pszProgId, ep)) {
      return -EINVAL;
    }
    sd_bus* pBus = m_spBus.get();
    std::string strOwner;
    int r = GetNameOwner(pBus, m_usTimeout, ep.strName, strOwner);
    if (r < 0) {
      r = StartService(pBus, m_usTimeout, ep.strName);
      if (r >= 0) {
        r = GetNameOwner(pBus, m_usTimeout, ep.strName, strOwner);
      }
    }
    if (r < 0) {
      return r;
    }
    spObject = std::make_unique<SdBusDcbIoControl>(m_spBus, std::move(strOwner), std::move(ep), m_usTimeout);
    return 0;
  }

 private:
  SharedBus m_spBus;
  std::uint64_t m_usTimeout;
};

}  // namespace

std::int32_t OpenDcbBus(std::unique_ptr<DcbBus>& spBus, std::uint32_t dwTimeoutMs) {
  spBus.reset();
  const std::uint64_t usTimeout = static_cast<std::uint64_t>(dwTimeoutMs) * 1000ull;
  SharedBus spShared;
  const int r = OpenSystemBus(usTimeout, spShared);
  if (r < 0) {
    return r;
  }
  spBus = std::make_unique<SdBusDcbBus>(std::move(spShared), usTimeout);
  return 0;
}

}  // namespace tov::platform
