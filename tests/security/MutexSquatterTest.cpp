// An unprivileged user cannot block or crash a root agent through the
// library mutex: whatever that user makes, holds or overwrites, the agent's
// virtual-port create and delete still go through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/NamedMutex.h"
#include "tests/agent_ops/OpsMachine.h"

// Starts a helper process under another user id, waits for its report, and runs the host's create
// and delete commands while that process is still alive. The report file is the only channel from
// helper to test: the constructor points the child's stdout at it and WaitReady polls it. The
// helper's lines are checked first, so the host runs count only once the shared-memory object and
// the helper's own mutex are known to be held.
extern char** environ;

namespace fcoetest {
namespace {

namespace fs = std::filesystem;

// The squatter as user 65534, its report in a file of the test's own.
class Squatter {
 public:
  Squatter(const fs::path& report, const std::string& strRootObject) : m_report(report) {
    const std::string strProgram = std::string(std::getenv("FCOEAGENT_BUILD_DIR")) + "/tests/security/mutex_squatter";
    const char* const argv[] = {"setpriv",          "--reuid=65534",       "--regid=65534", "--clear-groups",
                                strProgram.c_str(), strRootObject.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens this before it runs setpriv, so still with the test's rights; user 65534
    // just inherits the descriptor.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnp(&m_pid, "setpriv", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Squatter() {
    // A pid of -1 must not reach kill, which would then signal every process the caller may
    // signal.
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  Squatter(const Squatter&) = delete;
  Squatter& operator=(const Squatter&) = delete;

  // The report once it says "ready", or what there is when the squatter ended.
  std::string WaitReady() {
    for (;;) {
      std::ifstream file(m_report);
      std::stringstream text;
      text << file.rdbuf();
      if (text.str().find("ready\n") != std::string::npos) return text.str();
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        // The child is reaped here, so its pid may be reused; -1 keeps the destructor from
        // signalling it.
        m_pid = -1;
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  fs::path m_report;
  pid_t m_pid = -1;
};

TEST(MutexSquatter, CannotStopOrCrashARootAgentsVirtualPortChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the agent is root and the squatter another user";
  OpsMachine machine;  // gives this test a mutex namespace of its own
  const std::string strRootObject = tov::platform::NamedMutexObjectName(L"Global\\CHBAAPINTMUT");
  const std::string strFile = strRootObject.substr(strRootObject.rfind('/') + 1);
  const fs::path report = fs::temp_directory_path() / ("tov-squatter-" + std::to_string(getpid()) + ".txt");
  std::string strReport;
  {
    // The inner scope keeps the squatter alive through both host runs and ends it before its files
    // are removed.
    Squatter squatter(report, strRootObject);
    strReport = squatter.WaitReady();
    EXPECT_NE(strReport.find("shm held\n"), std::string::npos) << strReport;
    EXPECT_EQ(strReport.find("root opened"), std::string::npos) << strReport;
    EXPECT_EQ(strReport.find("folder made"), std::string::npos) << strReport;
    // Same file name as root's object, but in a folder named after the squatter's uid.
    EXPECT_NE(strReport.find("own held /tmp/fcoeagent-65534/" + strFile + "\n"), std::string::npos) << strReport;

    const Lines vecCreated = machine.RunHost({"get", "createvport:eth2"});
    ASSERT_EQ(vecCreated.size(), 2u) << machine.Trace();
    ASSERT_EQ(vecCreated[1].rfind("createvport 1 ", 0), 0u) << vecCreated[1] << "\n" << machine.Trace();
    // Drops the 14 characters of the prefix asserted above; what remains names the port to delete.
    const std::string strWWPN = vecCreated[1].substr(std::string("createvport 1 ").size());
    EXPECT_EQ(machine.RunHost({"get", "deletevport:eth2:" + strWWPN}), (Lines{"get agent", "deletevport 1"}))
        << machine.Trace();
    EXPECT_EQ(machine.Trace().find("Mutex"), std::string::npos) << machine.Trace();
  }
  std::error_code ec;
  // With an error_code, remove reports failure there instead of throwing.
  fs::remove(report, ec);
  fs::remove("/dev/shm/" + strFile, ec);
  fs::remove("/tmp/fcoeagent-65534/" + strFile, ec);
}

}  // namespace
}  // namespace fcoetest
