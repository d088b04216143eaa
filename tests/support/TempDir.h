// Folders of a test's own under the temporary folder (TMPDIR, or /tmp).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder "<tag>-XXXXXX" that only the owner may enter; the caller
// removes it. Throws when none can be made, which fails the calling test.
inline fs::path MakeTempDir(const char* pszTag) {
  std::string strTemplate = (fs::temp_directory_path() / (std::string(pszTag) + "-XXXXXX")).string();
  if (mkdtemp(strTemplate.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + strTemplate);
  return fs::path(strTemplate);
}

// A fresh folder removed with its content when the object goes, also when
// the test fails. perms widens the access where another user must reach in.
class TempDir {
 public:
  explicit TempDir(const char* pszTag = "fcoeagent-test", fs::perms perms = fs::perms::owner_all)
      : m_path(MakeTempDir(pszTag)) {
    if (perms != fs::perms::owner_all) fs::permissions(m_path, perms);
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken the owner's rights away to provoke a failure.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& Path() const { return m_path; }
  fs::path operator/(const std::string& strName) const { return m_path / strName; }
  std::string File(const std::string& strName) const { return (m_path / strName).string(); }

 private:
  fs::path m_path;
};

}  // namespace testsupport
