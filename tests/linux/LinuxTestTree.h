// A generated tree under a fresh folder, named by SYSFS_PATH for the
// library's classes while the fixture lives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/linux/support/NpivHostTree.h"

namespace fcoetest {

// The folder name joins pszName, the process id and the running test's name, so test processes
// running side by side don't share a tree. Call it only while a test runs: outside one,
// current_test_info() is null. An empty TMPDIR counts as unset, and leftovers under the same name
// are deleted first.
inline std::filesystem::path FreshFolder(const char* pszName) {
  const char* pszTmp = std::getenv("TMPDIR");
  auto folder = std::filesystem::path(pszTmp != nullptr && *pszTmp ? pszTmp : "/tmp") /
                (std::string(pszName) + "-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

class NpivTreeTest : public testing::Test {
 protected:
  NpivTreeTest() : m_folder(FreshFolder("linuxtree")), m_tree(m_folder / "sys"), m_host(BuildNpivHost(m_tree)) {
    // Set in the base constructor, so members of derived fixtures and objects made in test bodies
    // already find the generated tree.
    setenv("SYSFS_PATH", m_tree.Root().c_str(), 1);
    setenv("KAVELHAPI_DEV_PATH", (m_folder / "dev").c_str(), 1);
    std::filesystem::create_directories(m_folder / "dev");
  }
  ~NpivTreeTest() override {
    unsetenv("SYSFS_PATH");
    unsetenv("KAVELHAPI_DEV_PATH");
    std::filesystem::remove_all(m_folder);
  }

  // Declaration order matters: the tree is rooted inside m_folder, and the host is built in
  // m_tree.
  std::filesystem::path m_folder;
  linux_tree::FcSysfsTree m_tree;
  linux_tree::NpivHost m_host;
};

}  // namespace fcoetest
