// hbalist through Debian's libHBAAPI: the wrapper reads the fixed path
// /etc/hba.conf, so the test runs hbalist in a private mount namespace with
// its own file bound over that path. The machine's file is never written.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

constexpr int kNoNamespace = 77;

std::string Env(const char* pszName, const char* pszDefault = ".") {
  const char* psz = std::getenv(pszName);
  return psz ? psz : pszDefault;
}

// Child side: private mounts, our hba.conf over the machine's, then exec.
[[noreturn]] void RunInNamespace(const std::string& strConf, const std::string& strProgram, int fdOut) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(strConf.c_str(), "/etc/hba.conf", nullptr, MS_BIND, nullptr) != 0) {
    dprintf(fdOut, "namespace setup failed: %s\n", std::strerror(errno));
    _exit(kNoNamespace);
  }
  dup2(fdOut, STDOUT_FILENO);
  execl(strProgram.c_str(), strProgram.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

struct RunResult {
  int nExit = -1;
  std::string strOutput;
};

RunResult RunHbaList(const std::string& strConf) {
  const std::string strProgram = Env("FCOEAGENT_BUILD_DIR") + "/testbed/hbalist/hbalist";
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RunInNamespace(strConf, strProgram, fds[1]);
  }
  close(fds[1]);
  RunResult r;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.strOutput.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  r.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  return r;
}

}  // namespace

TEST(HbaListTest, ListsTheDemoTopologyThroughTheSniaWrapper) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to bind a private /etc/hba.conf in a mount namespace";
  const testsupport::TempDir tempDir("hbalist");
  const std::filesystem::path& dir = tempDir.Path();
  const auto conf = dir / "hba.conf";
  std::ofstream(conf) << "com.kavel.hbaapi\t" << Env("FCOEAGENT_BUILD_DIR") << "/testbed/kavelhapi/libkavelhapi.so\n";
  setenv("KAVELHAPI_TOPOLOGY",
         (Env("FCOEAGENT_SOURCE_DIR", KAVELSIM_SOURCE_DIR) + "/testbed/topologies/default.json").c_str(), 1);
  setenv("KAVELHAPI_STATE", (dir / "vports.state").c_str(), 1);

  const RunResult r = RunHbaList(conf.string());
  if (r.nExit == kNoNamespace) GTEST_SKIP() << "no private mount namespace here: " << r.strOutput;

  EXPECT_EQ(r.nExit, 0) << r.strOutput;
  EXPECT_NE(r.strOutput.find("adapters: 2\n"), std::string::npos) << r.strOutput;
  EXPECT_NE(r.strOutput.find("adapter kavel-eth2 manufacturer=Kavel model=KV-FC2000"), std::string::npos);
  EXPECT_NE(r.strOutput.find("port 0 wwpn=20:00:00:1B:21:AA:BB:CC"), std::string::npos);
  // A LUN of 100 MiB, one seen through the virtual port, and one READ CAPACITY(10) cannot size.
  EXPECT_NE(r.strOutput.find("lun=0 os= vendor=KAVEL product=ArrayOne capacity=104857600 blocksize=512"),
            std::string::npos);
  EXPECT_NE(r.strOutput.find("lun target=21:00:00:24:FF:4C:00:10 lun=5"), std::string::npos);
  EXPECT_NE(r.strOutput.find("lun=2 os= vendor=KAVEL product=ArrayOne capacity=over-2TiB"), std::string::npos);
}
