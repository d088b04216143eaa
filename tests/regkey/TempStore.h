// A key store file of the test's own: a fresh folder under the temporary
// folder, named in TOV_REGISTRY while the test runs, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

class TempStore {
 public:
  TempStore() {
    std::random_device rd;
    m_dir = std::filesystem::temp_directory_path() / ("regkey-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_dir);
    m_strPath = (m_dir / "registry.db").string();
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
    std::error_code ec;
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_dir, ec);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const std::string& Path() const { return m_strPath; }
  const std::filesystem::path& Dir() const { return m_dir; }

 private:
  std::filesystem::path m_dir;
  std::string m_strPath;
  std::string m_strOld;
  bool m_bHadOld = false;
};
