/*
 * Answers whether a service runs by asking the system bus. The wide name is first reduced to ASCII
 * that fits a bus name, then one deadline is fixed and a connection opened. An owned bus name
 * means Running at once; otherwise, if systemd is on the bus, the unit names for the service are
 * tried in turn. An empty result means the bus gave no verdict, while Unknown is a verdict that
 * ends the search.
 */
#include "platform/posix/BusServiceState.h"

#include <cstdlib>
#include <memory>

#include "platform/posix/SdBusConnection.h"
#include "platform/posix/ServiceFileNames.h"

namespace tov::platform {
namespace {

constexpr const char* kNamePrefix = "com.kavel.";
constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kSystemdPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";

// The service's name when it can stand in a bus name; empty otherwise.
std::string BusElement(const std::wstring& strService) {
  std::string str;
  for (wchar_t c : strService) {
    // The range check comes before the cast, so each char kept has the value of its wide
    // character; one character outside 1..0x7F rejects the whole name.
    if (c <= 0 || c >= 0x80) return {};
    str += static_cast<char>(c);
  }
  return IsNamePart(str, false) ? str : std::string();
}

std::string Lower(std::string str) {
  for (char& c : str) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return str;
}

struct FreeText {
  void operator()(char* psz) const { std::free(psz); }
};

// One query with one deadline over all its calls.
class BusQuery {
 public:
  BusQuery(sd_bus* pBus, std::uint64_t usDeadline) : m_pBus(pBus), m_usDeadline(usDeadline) {}

  // The bus driver's answer; empty when it did not give one in time.
  std::optional<bool> HasOwner(const std::string& strName) {
    MessagePtr spReply;
    // An int, not a bool, because sd-bus writes a full int for type "b".
    int nOwned = 0;
    if (!Call(spReply, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "s",
              strName.c_str()) ||
        sd_bus_message_read(spReply.get(), "b", &nOwned) < 0) {
      return std::nullopt;
    }
    return nOwned != 0;
  }

  // Empty for a unit systemd does not know.
  std::optional<ServiceState> UnitState(const std::string& strUnit) {
    MessagePtr spReply;
    const char* pszPath = nullptr;
    if (!Call(spReply, kSystemd, kSystemdPath, kManager, "LoadUnit", "s", strUnit.c_str()) ||
        sd_bus_message_read(spReply.get(), "o", &pszPath) < 0) {
      return ServiceState::Unknown;
    }
    const std::string strPath = pszPath;
    const auto load = Property(strPath, "LoadState");
    // LoadUnit can return a path even for a unit that has no file, so absence shows only here.
    // Empty lets the caller try the next unit name.
    if (load && *load == "not-found") return std::nullopt;
    const auto active = Property(strPath, "ActiveState");
    // A property that could not be read, for instance because time ran out, gives Unknown and not
    // empty, so it is not mistaken for a missing unit.
    if (!load || !active) return ServiceState::Unknown;
    // "activating" and "deactivating" are neither: the caller asks again.
    if (*active == "active" || *active == "reloading") return ServiceState::Running;
    if (*active == "inactive" || *active == "failed") return ServiceState::Stopped;
    return ServiceState::Unknown;
  }

 private:
  bool LimitCall() {
    const std::uint64_t usNow = MonotonicUs();
    // Each call gets only what is left: with 800 ms allowed and 300 ms used, 500000 us. The
    // comparison must come first, since the unsigned subtraction would wrap past the deadline.
    return usNow < m_usDeadline && sd_bus_set_method_call_timeout(m_pBus, m_usDeadline - usNow) >= 0;
  }

  template <typename... Args>
  bool Call(MessagePtr& spReply, const char* pszDest, const char* pszPath, const char* pszInterface,
            const char* pszMember, const char* pszTypes, Args... args) {
    if (!LimitCall()) return false;
    sd_bus_message* pReply = nullptr;
    BusError error;
    const int r =
        sd_bus_call_method(m_pBus, pszDest, pszPath, pszInterface, pszMember, error.Get(), &pReply, pszTypes, args...);
    spReply.reset(pReply);
    return r >= 0;
  }

  std::optional<std::string> Property(const std::string& strPath, const char* pszName) {
    if (!LimitCall()) return std::nullopt;
    char* psz = nullptr;
    BusError error;
    if (sd_bus_get_property_string(m_pBus, kSystemd, strPath.c_str(), kUnit, pszName, error.Get(), &psz) < 0) {
      return std::nullopt;
    }
    // sd-bus hands over a malloc'ed string, which is freed here once the copy is made.
    std::unique_ptr<char, FreeText> spText(psz);
    return std::string(psz);
  }

  sd_bus* m_pBus;
  std::uint64_t m_usDeadline;
};

}  // namespace

std::optional<ServiceState> ServiceStateOnBus(const std::wstring& strService, std::uint32_t dwLimitMs) {
  const std::string strName = BusElement(strService);
  if (strName.empty()) return std::nullopt;
  // Widened before multiplying: 5000000 ms is 5000000000 us, more than 32 bits hold.
  const std::uint64_t usLimit = static_cast<std::uint64_t>(dwLimitMs) * 1000ull;
  // Taken before the connection is opened, so that connecting counts against the limit too.
  const std::uint64_t usDeadline = MonotonicUs() + usLimit;
  SharedBus spBus;
  if (OpenSystemBus(usLimit, spBus) < 0) return std::nullopt;
  BusQuery query(spBus.get(), usDeadline);
  const auto owned = query.HasOwner(kNamePrefix + strName);
  if (!owned) return std::nullopt;
  if (*owned) return ServiceState::Running;
  // Asked only once systemd is known to be there, so that no call starts it
  // on a machine it does not manage.
  if (!query.HasOwner(kSystemd).value_or(false)) return std::nullopt;
  for (const std::string& strUnit : ServiceFileNames(Lower(strName))) {
    // Tests whether there is a state, not which one: Unknown also returns here.
    if (const auto state = query.UnitState(strUnit + ".service")) return state;
  }
  return std::nullopt;
}

}  // namespace tov::platform
