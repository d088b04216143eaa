// A generic SNIA client over the Linux library: hbalist through Debian's
// libHBAAPI, which reads the fixed path /etc/hba.conf. The test runs it in
// a private mount namespace with its own file bound over that path (the
// machine's file is never written), on a generated sysfs tree.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/linux/LinuxTestTree.h"

namespace fcoetest {
namespace {

constexpr int kNoNamespace = 77;

std::string BuildDir() {
  const char* psz = std::getenv("FCOEAGENT_BUILD_DIR");
  return psz != nullptr ? psz : ".";
}

// Runs hbalist with strConf over /etc/hba.conf; its output and exit status.
std::pair<int, std::string> RunHbaList(const std::string& strConf) {
  const std::string strProgram = BuildDir() + "/testbed/hbalist/hbalist";
  int fds[2];
  if (pipe(fds) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(strConf.c_str(), "/etc/hba.conf", nullptr, MS_BIND, nullptr) != 0) {
      dprintf(fds[1], "namespace setup failed: %s\n", std::strerror(errno));
      _exit(kNoNamespace);
    }
    dup2(fds[1], STDOUT_FILENO);
    execl(strProgram.c_str(), strProgram.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string strOutput;
  char ab[4096];
  for (ssize_t n; (n = read(fds[0], ab, sizeof ab)) > 0;) strOutput.append(ab, static_cast<size_t>(n));
  close(fds[0]);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  return {WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1, strOutput};
}

using HbaListLinux = NpivTreeTest;

TEST_F(HbaListLinux, ListsTheTreesAdapterThroughTheSniaWrapper) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to bind a private /etc/hba.conf in a mount namespace";
  const auto conf = m_folder / "hba.conf";
  // The line a package writes for the library: a name and the library's path.
  std::ofstream(conf) << "com.kavel.linux\t" << BuildDir() << "/linux/kavelhapi/libkavelhapi.so\n";
  const auto [nExit, strOutput] = RunHbaList(conf.string());
  if (nExit == kNoNamespace) GTEST_SKIP() << "no private mount namespace here: " << strOutput;

  EXPECT_EQ(nExit, 0) << strOutput;
  for (const char* pszLine : {
           "adapters: 1\n",
           "adapter kavel-eth0.1002 manufacturer=Intel Corporation model=82599ES serial=001B21AABBCC ports=1\n",
           // The virtual port's target is that port's, not the physical port's.
           "  port 0 wwpn=20:00:00:1B:21:AA:BB:CC wwnn=10:00:00:1B:21:AA:BB:CC fcid=0x010101 state=online speed=4 "
           "discovered=2\n",
           "lun target=50:06:01:60:3E:A0:11:01 lun=0 os=/dev/sda vendor=KAVEL product=ArrayOne capacity=104857600 "
           "blocksize=512\n",
           "lun target=50:06:01:60:3E:A0:11:01 lun=2 os=/dev/sdc vendor=KAVEL product=ArrayOne capacity=over-2TiB",
           "lun target=21:00:00:24:FF:4C:00:10 lun=5 os=/dev/sdf vendor=TAPECO product=VirtualTape capacity=67108864",
       }) {
    EXPECT_NE(strOutput.find(pszLine), std::string::npos) << pszLine << "\nin:\n" << strOutput;
  }
}

}  // namespace
}  // namespace fcoetest
