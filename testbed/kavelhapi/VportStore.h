// Virtual-port changes made through KAVEL_CreateVPort / KAVEL_RemoveVPort,
// kept in a JSON state file so that every process using the library sees
// them. Writers hold an exclusive flock on the file for the whole
// read-check-write, so two processes never both pass the checks, and put the
// new state in place by renaming a synced temporary file over the old one:
// the name always refers to a whole file, so readers need no lock, and a
// writer killed at any moment loses at most the change it was making.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testbed/kavelhapi/SimTopology.h"

namespace kavelsim {

struct VportChanges {
  std::vector<SimPort> created;   // in creation order
  std::set<std::string> removed;  // WWPN texts of topology virtual ports deleted
};

// Keyed by the library's adapter name.
using VportState = std::map<std::string, VportChanges>;

class CVportStore final {
 public:
  explicit CVportStore(std::string strPath) : m_strPath(std::move(strPath)) {}

  // The current changes; an absent or empty file means none. Throws
  // std::runtime_error when the file exists but cannot be read or parsed.
  VportState Read() const;
  // The file's text as Read takes it (empty when there is no file), and
  // the changes that text holds; the same errors as Read.
  std::string ReadText() const;
  VportState Parse(const std::string& strText) const;

  // Runs fnChange on the current state under the exclusive lock and writes
  // the state back when it returns HBA_STATUS_OK. Returns fnChange's status.
  HBA_STATUS Update(const std::function<HBA_STATUS(VportState&)>& fnChange) const;

  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

}  // namespace kavelsim
