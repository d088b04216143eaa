// Whether the DCB service runs, asked as the agent asks it: from the bus
// (its name has an owner), from systemd's manager over the bus, and from
// the init script only where neither can tell. The bus and the service are
// real (a private dbus-daemon, kaveldcbd); systemd is played by a stand-in
// on that bus, since no test can have the machine's service manager report
// the states it needs: it answers LoadUnit and a unit's LoadState and
// ActiveState as systemd does.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "Common/Src/Helper.h"
#include "DcbTestBed.h"
#include "platform/ServiceControl.h"

namespace dcbtest {
namespace {

using tov::platform::GetServiceControl;
using tov::platform::ServiceState;

struct UnitStates {
  const char* pszLoad = "loaded";
  const char* pszActive = "inactive";
  // The installed unit's name; kaveldcb.service, the agent's name in lower
  // case, is the one a service without a name of its own goes by.
  const char* pszUnit = "kaveldcb.service";
};

constexpr const char* kUnitPrefix = "/org/freedesktop/systemd1/unit";

// org.freedesktop.systemd1 with one unit (UnitStates::pszUnit); every other
// unit is "not-found", as systemd answers for a name it has no file for.
class SystemdStandIn {
 public:
  explicit SystemdStandIn(UnitStates states) : m_states(states) {}
  ~SystemdStandIn() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
  }

  bool Start() {
    std::promise<bool> ready;
    auto started = ready.get_future();
    m_thread = std::thread([this, &ready] { Serve(ready); });
    return started.get();
  }

 private:
  static int LoadUnit(sd_bus_message* pCall, void*, sd_bus_error*) {
    const char* pszUnit = nullptr;
    int r = sd_bus_message_read(pCall, "s", &pszUnit);
    char* pszPath = nullptr;
    if (r >= 0) r = sd_bus_path_encode(kUnitPrefix, pszUnit, &pszPath);
    if (r >= 0) r = sd_bus_reply_method_return(pCall, "o", pszPath);
    free(pszPath);
    return r;
  }

  static int Property(sd_bus*, const char* pszPath, const char*, const char* pszName, sd_bus_message* pReply,
                      void* pThis, sd_bus_error*) {
    char* pszUnit = nullptr;
    if (sd_bus_path_decode(pszPath, kUnitPrefix, &pszUnit) <= 0) return -ENOENT;
    const UnitStates& states = static_cast<SystemdStandIn*>(pThis)->m_states;
    const bool bOurs = std::string(pszUnit) == states.pszUnit;
    free(pszUnit);
    const bool bLoad = std::string(pszName) == "LoadState";
    const char* pszValue = bOurs ? (bLoad ? states.pszLoad : states.pszActive) : (bLoad ? "not-found" : "inactive");
    return sd_bus_message_append(pReply, "s", pszValue);
  }

  void Serve(std::promise<bool>& ready) {
    static const sd_bus_vtable kManager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("LoadUnit", "s", "o", LoadUnit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable kUnit[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("LoadState", "s", Property, 0, 0),
        SD_BUS_PROPERTY("ActiveState", "s", Property, 0, 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus* pBus = nullptr;
    int r = sd_bus_open_system(&pBus);
    if (r >= 0) {
      r = sd_bus_add_object_vtable(pBus, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                                   kManager, this);
    }
    if (r >= 0)
      r = sd_bus_add_fallback_vtable(pBus, nullptr, kUnitPrefix, "org.freedesktop.systemd1.Unit", kUnit, nullptr, this);
    if (r >= 0) r = sd_bus_request_name(pBus, "org.freedesktop.systemd1", 0);
    ready.set_value(r >= 0);
    while (r >= 0 && !m_bStop) {
      r = sd_bus_process(pBus, nullptr);
      if (r == 0) r = sd_bus_wait(pBus, 50000);
    }
    sd_bus_flush_close_unref(pBus);
  }

  UnitStates m_states;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};

class ServiceStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path initd = m_dir.Path() / "initd";
    fs::create_directories(initd);
    // Records each run and answers what the test asks for.
    WriteFile(initd / "kaveldcb", "#!/bin/sh\necho \"$1\" >>\"$STANDIN_LOG\"\nexit \"$(cat \"$STANDIN_STATUS\")\"\n");
    fs::permissions(initd / "kaveldcb", fs::perms::owner_all);
    setenv("TOV_INITD_DIR", initd.c_str(), 1);
    setenv("STANDIN_LOG", Log().c_str(), 1);
    setenv("STANDIN_STATUS", (m_dir.Path() / "status").c_str(), 1);
    ASSERT_TRUE(m_bus.Start());
  }
  void TearDown() override { m_bus.Stop(); }

  fs::path Log() const { return m_dir.Path() / "script.log"; }
  bool ScriptRan() const { return fs::exists(Log()) && !ReadFile(Log()).empty(); }

  TempDir m_dir;
  PrivateBus m_bus{m_dir.Path()};
};

TEST_F(ServiceStateTest, TheBusAndSystemdAnswerBeforeTheInitScript) {
  struct Case {
    const char* pszName;
    bool bOnBus;                     // kaveldcbd owns its name
    std::optional<UnitStates> unit;  // systemd runs, with these states of the unit
    int nScript;                     // the init script's status answer
    ServiceState eExpected;
    bool bScriptRuns;
  };
  const Case cases[] = {
      {"name owned", true, std::nullopt, 3, ServiceState::Running, false},
      {"name owned, unit inactive", true, UnitStates{"loaded", "inactive"}, 3, ServiceState::Running, false},
      {"unit active", false, UnitStates{"loaded", "active"}, 3, ServiceState::Running, false},
      {"installed unit active", false, UnitStates{"loaded", "active", "kavel-dcbd.service"}, 3, ServiceState::Running,
       false},
      {"installed unit inactive", false, UnitStates{"loaded", "inactive", "kavel-dcbd.service"}, 0,
       ServiceState::Stopped, false},
      {"unit reloading", false, UnitStates{"loaded", "reloading"}, 3, ServiceState::Running, false},
      {"unit inactive", false, UnitStates{"loaded", "inactive"}, 0, ServiceState::Stopped, false},
      {"unit failed", false, UnitStates{"loaded", "failed"}, 0, ServiceState::Stopped, false},
      {"unit masked", false, UnitStates{"masked", "inactive"}, 0, ServiceState::Stopped, false},
      {"unit activating", false, UnitStates{"loaded", "activating"}, 0, ServiceState::Unknown, false},
      {"unit unknown to systemd", false, UnitStates{"not-found", "inactive"}, 0, ServiceState::Running, true},
      {"no systemd, script running", false, std::nullopt, 0, ServiceState::Running, true},
      {"no systemd, script stopped", false, std::nullopt, 3, ServiceState::Stopped, true},
      {"no systemd, script fails", false, std::nullopt, 4, ServiceState::Unknown, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    fs::remove(Log());
    WriteFile(m_dir.Path() / "status", std::to_string(c.nScript) + "\n");
    DcbDaemon daemon;
    if (c.bOnBus) {
      ASSERT_TRUE(daemon.Start(m_bus, SourcePath("tests/dcb/service.json"), m_dir.Path()));
    }
    std::optional<SystemdStandIn> systemd;
    if (c.unit) {
      ASSERT_TRUE(systemd.emplace(*c.unit).Start());
    }
    EXPECT_EQ(GetServiceControl().Query(L"KavelDCB", CHelper::kStatusLimitMs), c.eExpected);
    EXPECT_EQ(CHelper().IsServiceRunning(TOV_SERVICE_KAVEL_DCB), c.eExpected == ServiceState::Running);
    EXPECT_EQ(ScriptRan(), c.bScriptRuns);
  }
}

// The Linux edition installs the script of "KavelDCB" as kavel-dcbd: that
// one answers where it is there, the lower-case name where it is not.
TEST_F(ServiceStateTest, TheInstalledScriptNameComesBeforeTheLowerCaseName) {
  WriteFile(m_dir.Path() / "status", "3\n");
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (m_dir.Path() / "no-bus").string()).c_str(), 1);
  const fs::path installed = m_dir.Path() / "initd" / "kavel-dcbd";
  WriteFile(installed, "#!/bin/sh\necho \"installed $1\" >>\"$STANDIN_LOG\"\nexit 0\n");
  fs::permissions(installed, fs::perms::owner_all);
  EXPECT_EQ(GetServiceControl().Query(L"KavelDCB", CHelper::kStatusLimitMs), ServiceState::Running);
  EXPECT_TRUE(GetServiceControl().Start(L"KavelDCB").bSucceeded);
  EXPECT_EQ(ReadFile(Log()), "installed status\ninstalled start\n");

  fs::remove(Log());
  fs::remove(installed);
  EXPECT_EQ(GetServiceControl().Query(L"KavelDCB", CHelper::kStatusLimitMs), ServiceState::Stopped);
  EXPECT_EQ(ReadFile(Log()), "status\n");
}

// Without a bus at all (the socket is not there) the script answers; with a
// bus that does not answer, the query gives up within its limit.
TEST_F(ServiceStateTest, WithoutAnAnsweringBusTheQueryStaysBounded) {
  WriteFile(m_dir.Path() / "status", "0\n");
  const std::string strAddress = m_bus.Address();
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (m_dir.Path() / "no-bus").string()).c_str(), 1);
  EXPECT_EQ(GetServiceControl().Query(L"KavelDCB", CHelper::kStatusLimitMs), ServiceState::Running);
  EXPECT_TRUE(ScriptRan());

  fs::remove(Log());
  setenv("DBUS_SYSTEM_BUS_ADDRESS", strAddress.c_str(), 1);
  m_bus.Pause();
  EXPECT_EQ(GetServiceControl().Query(L"KavelDCB", 300), ServiceState::Unknown);
  m_bus.Resume();
  EXPECT_FALSE(ScriptRan());
}

}  // namespace
}  // namespace dcbtest
