// Virtual ports through vport_create / vport_delete: the statuses, the
// bounded wait, the WWPN generator, and the errno mapping.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "linux/kavelhapi/FcValues.h"
#include "linux/kavelhapi/VportControl.h"
#include "tests/linux/LinuxTestTree.h"
#include "tests/linux/support/KernelStandIn.h"

namespace fcoetest {
namespace {

using namespace kavel::linuxlib;

class VportTest : public NpivTreeTest {
 protected:
  // Members are built in the order they are declared, so m_sysfs exists before m_machine takes it,
  // and m_machine before m_control does.
  VportTest() : m_machine(m_sysfs), m_control(m_machine) {}
  // Asks the machine again at each call, so a port made by Create shows in the next Adapter() but
  // not in a copy taken earlier. at(0) throws when there is no adapter.
  FcAdapter Adapter() { return m_machine.Adapters().at(0); }
  static KAVEL_VPORT_RECORD Record(std::uint64_t ullWwpn) {
    KAVEL_VPORT_RECORD record{};
    record.wwnPort = WwnFromValue(ullWwpn);
    return record;
  }
  // Keeps the trailing newline. A file that cannot be opened gives the same empty string as an
  // empty file.
  std::string FileText(const char* pszName) {
    std::ifstream in(m_tree.FcHost(m_host.nPhysical) / pszName);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  CSysfsTree m_sysfs;
  CFcMachine m_machine;
  CVportControl m_control;
};

TEST_F(VportTest, GeneratedNamesAvoidEveryPortOfTheMachine) {
  HBA_WWN wwpn{};
  ASSERT_EQ(m_control.GenerateWwpn(Adapter(), wwpn), HBA_STATUS_OK);
  // The first 16 bits count up past the names in use while the other 48, 001b21aabbcc, stay: 2003
  // here, 2004 once 2003 is taken.
  EXPECT_EQ(WwnValue(wwpn), 0x2003001b21aabbccull);
  // A port of another host with the next candidate is skipped too.
  m_tree.AddVport(m_host.nPhysical, 0x2003001b21aabbccull, 0x1003001b21aabbccull, 0x010303);
  ASSERT_EQ(m_control.GenerateWwpn(Adapter(), wwpn), HBA_STATUS_OK);
  EXPECT_EQ(WwnValue(wwpn), 0x2004001b21aabbccull);
}

// No KernelStandIn runs here, so text written to vport_create or vport_delete would stay there for
// the last two checks to find.
TEST_F(VportTest, RefusalsThatSysfsShowsWriteNothing) {
  EXPECT_EQ(m_control.Create(Adapter(), Record(0x2001001b21aabbccull)), KAVEL_STATUS_VPORT_WWPN_IN_USE);
  EXPECT_EQ(m_control.Create(Adapter(), Record(0x2000001b21aabbccull)), KAVEL_STATUS_VPORT_WWPN_IN_USE);
  EXPECT_EQ(m_control.Create(Adapter(), Record(0)), HBA_STATUS_ERROR_ARG);
  // The WWPN 2009001b21aabbcc is free, so the refusal comes from the limit; 2 and 0 must both
  // cause it.
  for (const char* pszMax : {"2\n", "0\n"}) {
    m_tree.Set(m_tree.FcHost(m_host.nPhysical) / "max_npiv_vports", pszMax);
    EXPECT_EQ(m_control.Create(Adapter(), Record(0x2009001b21aabbccull)), KAVEL_STATUS_VPORT_LIMIT) << pszMax;
  }
  m_tree.Set(m_tree.FcHost(m_host.nPhysical) / "max_npiv_vports", std::nullopt);
  EXPECT_EQ(m_control.Create(Adapter(), Record(0x2009001b21aabbccull)), KAVEL_STATUS_VPORT_LIMIT)
      << "a host that shows no NPIV limit has no NPIV";
  EXPECT_EQ(m_control.Remove(Adapter(), Record(0x2000001b21aabbccull)), HBA_STATUS_ERROR) << "the physical port";
  EXPECT_EQ(m_control.Remove(Adapter(), Record(0x2009001b21aabbccull)), HBA_STATUS_ERROR_ILLEGAL_WWN);
  EXPECT_EQ(FileText("vport_create"), "");
  EXPECT_EQ(FileText("vport_delete"), "");
}

TEST_F(VportTest, CreateAndRemoveWaitForTheKernelsChange) {
  linux_tree::KernelStandIn kernel(m_tree, {m_host.nPhysical});
  KAVEL_VPORT_RECORD record = Record(0x2005001b21aabbccull);
  ASSERT_EQ(m_control.Create(Adapter(), record), HBA_STATUS_OK);
  // Returned only once the port is there: the next walk sees it.
  ASSERT_EQ(Adapter().ports.size(), 4u);
  EXPECT_EQ(WwnValue(Adapter().ports[3].wwnNode), 0x1000001b21aabbccull) << "the physical port's node name";
  ASSERT_TRUE(kernel.WaitForWrites(1));
  EXPECT_EQ(kernel.Writes(), (std::vector<std::string>{"host5 vport_create 2005001b21aabbcc:1000001b21aabbcc"}));
  ASSERT_EQ(m_control.Remove(Adapter(), record), HBA_STATUS_OK);
  EXPECT_EQ(Adapter().ports.size(), 3u);
}

TEST_F(VportTest, AKernelThatNeverShowsThePortEndsTheWaitWithTryAgain) {
  setenv("KAVELHAPI_VPORT_WAIT_MS", "50", 1);
  EXPECT_EQ(m_control.Create(Adapter(), Record(0x2005001b21aabbccull)), HBA_STATUS_ERROR_TRY_AGAIN);
  EXPECT_EQ(FileText("vport_create"), "2005001b21aabbcc:1000001b21aabbcc\n");
  EXPECT_EQ(m_control.Remove(Adapter(), Record(0x2001001b21aabbccull)), HBA_STATUS_ERROR_TRY_AGAIN);
  // The checks above are EXPECT, not ASSERT, so a failed one still reaches this line and the short
  // wait does not carry over into later tests.
  unsetenv("KAVELHAPI_VPORT_WAIT_MS");
}

// The second argument of StatusOfVportErrno is true for create and false for remove, as one errno
// can mean different things: EINVAL is a WWPN in use on create but an unknown WWPN on remove.
TEST(VportErrno, KernelRefusalsMapToTheAgentsStatuses) {
  struct Case {
    int nErrno;
    HBA_STATUS create;
    HBA_STATUS remove;
  };
  const Case cases[] = {
      {0, HBA_STATUS_OK, HBA_STATUS_OK},
      {EINVAL, KAVEL_STATUS_VPORT_WWPN_IN_USE, HBA_STATUS_ERROR_ILLEGAL_WWN},
      {ENOSPC, KAVEL_STATUS_VPORT_LIMIT, HBA_STATUS_ERROR},
      {ENODEV, HBA_STATUS_ERROR_UNAVAILABLE, HBA_STATUS_ERROR_ILLEGAL_WWN},
      {EBUSY, HBA_STATUS_ERROR_BUSY, HBA_STATUS_ERROR_BUSY},
      {EOPNOTSUPP, HBA_STATUS_ERROR_NOT_SUPPORTED, HBA_STATUS_ERROR_NOT_SUPPORTED},
      {EACCES, HBA_STATUS_ERROR, HBA_STATUS_ERROR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusOfVportErrno(c.nErrno, true), c.create) << c.nErrno;
    EXPECT_EQ(StatusOfVportErrno(c.nErrno, false), c.remove) << c.nErrno;
  }
}

}  // namespace
}  // namespace fcoetest
