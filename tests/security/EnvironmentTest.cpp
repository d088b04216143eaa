// Settings from the environment are not taken by a process whose rights were
// raised: a setuid-root copy of a probe, run by an unprivileged user who set
// the variables, reads them as unset, and the Linux core agent in it reads
// the machine's sysfs, not the caller's tree. And no product code reads the
// environment other than through the one reader that ensures this.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A copy of the probe in a folder every user may enter, run as user 65534
// either as a plain program or as a setuid-root one.
class RaisedProbe : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a setuid-root program";
    fs::create_directories(m_dir);
    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(fs::path(std::getenv("FCOEAGENT_BUILD_DIR")) / "tests/security/env_probe", m_probe);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string RunAsNobody(bool bSetuid, const std::string& strSetting, const std::string& strArgument) {
    EXPECT_EQ(chmod(m_probe.c_str(), bSetuid ? 04755 : 0755), 0);
    return Output("setpriv --reuid=65534 --regid=65534 --clear-groups env " + strSetting + " " + m_probe.string() +
                  " " + strArgument + " 2>&1");
  }

  const fs::path m_dir = fs::temp_directory_path() / ("tov-envtest-" + std::to_string(getpid()));
  const fs::path m_probe = m_dir / "env_probe";
};

TEST_F(RaisedProbe, IgnoresTheCallersSettings) {
  for (const char* pszName : {"TOV_REGISTRY", "TOV_INITD_DIR", "TOV_MUTEX_NAMESPACE", "SYSFS_PATH"}) {
    const std::string strSetting = std::string(pszName) + "=/home/someone/own";
    EXPECT_EQ(RunAsNobody(false, strSetting, pszName), "[/home/someone/own]\n")
        << pszName << ": a plain process reads its settings";
    EXPECT_EQ(RunAsNobody(true, strSetting, pszName), "[]\n") << pszName << ": a setuid process must not";
  }
}

// The caller's tree has an adapter whose state attribute is a link to a file
// only root may read: a raised core agent that took the tree would hand the
// file's first bytes back as the adapter's state.
TEST_F(RaisedProbe, CoreAgentReadsTheMachinesSysfsNotTheCallers) {
  const fs::path tree = m_dir / "sys";
  const fs::path device = tree / "class/net/callers0";
  fs::create_directories(device);
  fs::create_directories(tree / "devices/pci0000:00/0000:00:01.0");
  fs::create_directory_symlink(tree / "devices/pci0000:00/0000:00:01.0", device / "device");
  std::ofstream(device / "type") << "1\n";
  const fs::path secret = m_dir / "root-only";
  std::ofstream(secret) << "root-secret\n";
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(secret, device / "operstate");

  const std::string strSetting = "SYSFS_PATH=" + tree.string();
  EXPECT_EQ(RunAsNobody(false, strSetting, "--adapters"), "callers0=\n")
      << "a plain process reads the caller's tree, as the caller may";
  const std::string strRaised = RunAsNobody(true, strSetting, "--adapters");
  EXPECT_EQ(strRaised.find("callers0"), std::string::npos) << strRaised;
  EXPECT_EQ(strRaised.find("root-secret"), std::string::npos) << strRaised;
}

// The product's own folders: what ships, not the tests, benchmarks, fuzz
// targets or the testbed.
const char* const kProductFolders[] = {"agent",  "model",    "cache", "hbaapi", "host",
                                       "Common", "platform", "linux", "tools"};
const char* const kTheReader = "platform/posix/PosixEnvironment.cpp";

// True when the code calls getenv, secure_getenv or any other function
// whose name ends so.
bool CallsGetenv(const std::string& strCode) {
  for (size_t n = strCode.find("getenv"); n != std::string::npos; n = strCode.find("getenv", n + 1)) {
    const size_t nAfter = strCode.find_first_not_of(" \t", n + 6);
    if (nAfter != std::string::npos && strCode[nAfter] == '(') return true;
  }
  return false;
}

// Every place a C++ or C file of the product calls getenv or secure_getenv
// (comments aside), as "path:line".
std::vector<std::string> EnvironmentReads(const fs::path& source) {
  std::vector<std::string> vecFound;
  for (const char* pszFolder : kProductFolders) {
    for (const auto& entry : fs::recursive_directory_iterator(source / pszFolder)) {
      const std::string strExt = entry.path().extension().string();
      if (!entry.is_regular_file() || (strExt != ".cpp" && strExt != ".h" && strExt != ".c")) continue;
      std::ifstream file(entry.path());
      int nLine = 0;
      for (std::string strLine; std::getline(file, strLine);) {
        ++nLine;
        const std::string strCode = strLine.substr(0, strLine.find("//"));
        if (CallsGetenv(strCode)) {
          vecFound.push_back(fs::relative(entry.path(), source).string() + ":" + std::to_string(nLine));
        }
      }
    }
  }
  return vecFound;
}

TEST(EnvironmentSetting, ProductCodeReadsTheEnvironmentOnlyThroughTheOneReader) {
  const fs::path source = std::getenv("FCOEAGENT_SOURCE_DIR");
  std::vector<std::string> vecOutside;
  bool bReaderFound = false;
  for (const std::string& strPlace : EnvironmentReads(source)) {
    if (strPlace.rfind(std::string(kTheReader) + ":", 0) == 0) {
      bReaderFound = true;
    } else {
      vecOutside.push_back(strPlace);
    }
  }
  EXPECT_TRUE(bReaderFound) << "the scan no longer finds the reader itself";
  EXPECT_EQ(vecOutside, std::vector<std::string>{}) << "use tov::platform::EnvironmentSetting";
}

}  // namespace
