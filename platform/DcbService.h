// The DCB service's I/O-control object and the bus it is reached over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tov::platform {

// Every call to the service, and the connection itself, gives up after this
// long; a hung or vanished service is then a failed call, never a hang.
constexpr std::uint32_t kDcbDefaultTimeoutMs = 3000;

// The program identifier the agent asks for.
constexpr const char* kDcbIoControlProgId = "KavelDCB.IoControl.1";

// Answers are COM-style: negative = failure (either the service's own
// negative answer or a negative errno value when the call itself failed),
// 0 = the record was filled, other positive values are the service's own
// answers and leave the record as the service sent it.

// DCB configuration of one adapter.
struct DcbConfigRecord {
  std::uint8_t bDcbEnabled = 0;  // non-zero: DCB is on
};

// Operational state of the FCoE application entry.
struct DcbAppRecord {
  std::uint8_t bFcoePriorityMap = 0;  // bit n set: FCoE is mapped to user priority n
};

constexpr int kDcbUserPriorities = 8;

// Priority-based flow control state, one word per user priority.
struct DcbPfcRecord {
  std::uint32_t dwPfcEnabled[kDcbUserPriorities] = {};  // 1: PFC is on for that priority
};

// The service object, bound to the one service instance that answered when
// it was created: if that instance goes away, later calls fail even when a
// new instance has started since. Keeps its bus connection alive on its own.
// Not thread-safe: use it from the thread that created it.
class DcbIoControl {
 public:
  virtual ~DcbIoControl() = default;

  // The adapter identifier is passed as data only, never as a name or path.
  virtual std::int32_t GetPfcState(const std::string& strAdapterId, DcbPfcRecord& rec) = 0;
  virtual std::int32_t GetAppOperState(const std::string& strAdapterId, bool bFlag, DcbAppRecord& rec) = 0;
  virtual std::int32_t GetDcbConfig(const std::string& strAdapterId, DcbConfigRecord& rec) = 0;
};

// One connection to the system bus, owned by one thread. Closing it (by
// destroying it) does not invalidate objects created through it.
class DcbBus {
 public:
  virtual ~DcbBus() = default;

  // 0 when the service named by the program identifier is running or can be
  // started on demand; negative when the identifier is not known or nobody
  // provides it.
  virtual std::int32_t FindService(const char* pszProgId) = 0;
  // Binds a new object to the running instance of the service (starting it
  // first when it is started on demand). spObject stays empty on failure.
  virtual std::int32_t CreateObject(const char* pszProgId, std::unique_ptr<DcbIoControl>& spObject) = 0;
};

// Opens a connection to the system bus (address from DBUS_SYSTEM_BUS_ADDRESS
// when set). 0 on success; negative with spBus empty otherwise. dwTimeoutMs
// bounds the connection and every later call made through it.
std::int32_t OpenDcbBus(std::unique_ptr<DcbBus>& spBus, std::uint32_t dwTimeoutMs = kDcbDefaultTimeoutMs);

}  // namespace tov::platform
