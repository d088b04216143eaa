// A key store file of the test's own: a fresh folder under the temporary
// folder, named in TOV_REGISTRY while the test runs, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

class TempStore {
 public:
  TempStore() : m_strPath(m_dir.File("registry.db")) {
    const char* pszOld = std::getenv("TOV_REGISTRY");
    m_bHadOld = pszOld != nullptr;
    if (m_bHadOld) m_strOld = pszOld;
    setenv("TOV_REGISTRY", m_strPath.c_str(), 1);
  }
  ~TempStore() {
    if (m_bHadOld) {
      setenv("TOV_REGISTRY", m_strOld.c_str(), 1);
    } else {
      unsetenv("TOV_REGISTRY");
    }
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const std::string& Path() const { return m_strPath; }
  const std::filesystem::path& Dir() const { return m_dir.Path(); }

 private:
  // Open to others: some tests read the store as an unprivileged user.
  testsupport::TempDir m_dir{"regkey-test", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec};
  std::string m_strPath;
  std::string m_strOld;
  bool m_bHadOld = false;
};
