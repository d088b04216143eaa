// The vendor library's line in libHBAAPI's configuration (/etc/hba.conf),
// through which SNIA HBA API clients load it: "<name> <library path>", one
// library a line. The file belongs to libHBAAPI's package, so only an
// administrator's explicit `fcoeagent snia register|unregister` changes it,
// and then only in our line: every other byte, the file's owner and mode
// stay. A symbolic link is followed to the file it names, which is the one
// changed; lines may end in CRLF, and the last one may have no line feed.
#pragma once

#include <string>

class SniaRegistration {
 public:
  // The library's name in the file (its first field) and the line's path.
  static constexpr const char* kLibraryName = "com.kavel.linux";

  // strConfig: the configuration file; strLibrary: the vendor library's
  // full path.
  SniaRegistration(std::string strConfig, std::string strLibrary);

  struct Outcome {
    bool bOk = false;
    bool bChanged = false;  // the file was written
    std::string strFile;    // the file read or written (links followed)
    std::string strError;   // why not, when !bOk
  };

  // Our line, once, in place of any other line of our name (an older
  // path); appended when there was none. A missing file is made (0644).
  Outcome Register() const;
  // Every line of our name taken out; a missing file stays missing.
  Outcome Unregister() const;
  // Whether the file has our line as it is (SNIA clients then load the
  // library).
  bool IsRegistered() const;

  const std::string& Line() const { return m_strLine; }

 private:
  Outcome Change(bool bRegister) const;

  std::string m_strConfig;
  std::string m_strLibrary;
  std::string m_strLine;  // without its line ending
};
