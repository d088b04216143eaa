// The kernel's side of the FC transport's write files, for a FcSysfsTree.
//
// A thread watches vport_create and vport_delete of the physical hosts and
// scan of every host with inotify. When the library under test writes one
// (and closes it), the stand-in changes the tree as the kernel would: a
// vport folder with its own host appears or goes, npiv_vports_inuse
// follows, and a scan makes the LUNs waiting for it appear. The file is
// emptied again, as a write-only kernel attribute keeps nothing.
//
// Why this form: the library's code is the production code throughout (it
// writes the file and waits, bounded, for sysfs to show the change), and
// nothing is called behind its back. What a plain file cannot do is fail
// the write with errno; the refusals are therefore checked from what sysfs
// shows (which the library does first anyway), and the errno mapping is
// tested on its own.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/linux/support/FcSysfsTree.h"

namespace fcoetest::linux_tree {

class KernelStandIn {
 public:
  // Watches the write files of the physical hosts (and of every host made later).
  KernelStandIn(FcSysfsTree& tree, const std::vector<int>& physicalHosts);
  ~KernelStandIn();
  KernelStandIn(const KernelStandIn&) = delete;
  KernelStandIn& operator=(const KernelStandIn&) = delete;

  // The vport_state that vport_create gives new ports: "No Fabric Support"
  // is what a SAN without a switch (VN2VN) leaves them in.
  void SetNewVportState(const std::string& strState);
  // Deletes are taken (the file is emptied) but not carried out, as by a
  // kernel that is slow to take the port away.
  void SetIgnoreDeletes(bool bIgnore);
  // LUNs that the next scan of host nHost finds.
  void AddOnScan(int nHost, const LunLayout& lun);
  // Texts written to the files so far, as "host5 vport_create 2001...:1000...".
  std::vector<std::string> Writes();
  // Waits until n writes have been handled (bounded); false when they were not.
  bool WaitForWrites(size_t n);

 private:
  void Run();
  void Watch(int nHost, const char* pszFile, bool bFcHost);
  void Handle(int nWatch);
  void Create(int nHost, const std::string& strText);
  void Delete(int nHost, const std::string& strText);

  FcSysfsTree& m_tree;
  int m_fdNotify = -1;
  int m_fdStop = -1;
  std::mutex m_mutex;
  std::map<int, std::pair<int, std::string>> m_watches;  // watch -> (host, file); guarded by m_mutex
  std::map<int, std::vector<LunLayout>> m_onScan;        // guarded by m_mutex
  std::vector<std::string> m_writes;                     // guarded by m_mutex
  std::string m_strNewVportState = "Active";             // guarded by m_mutex
  bool m_bIgnoreDeletes = false;                         // guarded by m_mutex
  std::condition_variable m_handled;
  std::thread m_thread;
};

}  // namespace fcoetest::linux_tree
