// Settings from the environment are not taken by a process whose rights were
// raised: a setuid-root copy of a probe, run by an unprivileged user who set
// the variables, reads them as unset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs one probe program twice for each setting, first as a plain program and then setuid-root,
// and compares what it prints. Output collects the text of a shell command through a pipe; the
// exit code is not looked at, so a probe that fails to start shows up as text other than the
// expected line.
std::string Output(const std::string& strCommand) {
  std::string strOut;
  FILE* pPipe = popen(strCommand.c_str(), "r");
  if (pPipe == nullptr) return "popen failed";
  std::array<char, 256> buf{};
  while (fgets(buf.data(), static_cast<int>(buf.size()), pPipe) != nullptr) strOut += buf.data();
  pclose(pPipe);
  return strOut;
}

TEST(EnvironmentSetting, RaisedProcessesIgnoreTheCallersSettings) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a setuid-root program";
  const fs::path dir = fs::temp_directory_path() / ("tov-envtest-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // User 65534 must be able to enter the folder and run the probe.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  const fs::path probe = dir / "env_probe";
  // A copy made by root belongs to root, so with the setuid bit it runs with effective id 0 while
  // the real id stays 65534.
  fs::copy_file(fs::path(std::getenv("FCOEAGENT_BUILD_DIR")) / "tests/security/env_probe", probe);
  const std::string strAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  for (const char* pszName : {"TOV_REGISTRY", "TOV_INITD_DIR", "TOV_MUTEX_NAMESPACE", "SYSFS_PATH"}) {
    const std::string strCommand =
        strAsNobody + "env " + pszName + "=/home/someone/own " + probe.string() + " " + pszName + " 2>&1";
    // The plain run proves that the variable reaches the probe, so the empty result further down
    // comes from the setuid bit alone.
    ASSERT_EQ(chmod(probe.c_str(), 0755), 0);
    EXPECT_EQ(Output(strCommand), "[/home/someone/own]\n") << pszName << ": a plain process reads its settings";
    ASSERT_EQ(chmod(probe.c_str(), 04755), 0);
    EXPECT_EQ(Output(strCommand), "[]\n") << pszName << ": a setuid process must not";
  }
  fs::remove_all(dir);
}

}  // namespace
