// SG_IO on the kernel's SCSI generic (sg) and block SCSI generic (bsg) nodes.
#include <fcntl.h>
#include <linux/bsg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

#include "linux/kavelhapi/ScsiPassThrough.h"
#include "linux/kavelhapi/SysfsTree.h"

namespace kavel::linuxlib {
namespace {

// Sends one SCSI data-in command to a device node and turns the kernel's answer into a
// ScsiCompletion. Send first asks the table of refused nodes, then opens the node, picks the
// header version by its path, and lets SendV3 or SendV4 issue the ioctl; both end in Finish, which
// trims the buffers to what came back. Only failed opens are remembered, so a node that opens but
// fails SG_IO is tried again with the next command. The mutex covers the table alone and is not
// held during the open or the ioctl.
constexpr unsigned int kTimeoutMs = 20000;
// Must stay at 255 or below: the version 3 header holds the sense buffer length in one byte.
constexpr std::uint32_t kSenseBytes = 64;

class SgIoPassThrough final : public ScsiPassThrough {
 public:
  explicit SgIoPassThrough(CSysfsTree* pTree) : m_pTree(pTree) {}

  bool Send(const std::string& strNode, const ScsiBytes& cdb, std::uint32_t dwAllocation,
            ScsiCompletion& completion) override {
    if (RefusedBefore(strNode)) return false;
    // Taken before the open, so a refusal is dated from before the attempt.
    const CSysfsTree::Stamp stamp = m_pTree ? m_pTree->Now() : CSysfsTree::Stamp{};
    int fd = open(strNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Read-only is worth a try only where writing was what was refused.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      fd = open(strNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
      Remember(strNode, stamp);
      return false;
    }
    // Reached only with an open node: after a failed open the caller's completion is untouched,
    // after a failed ioctl it holds zero-filled buffers that are no answer.
    completion = ScsiCompletion{};
    completion.data.assign(dwAllocation, 0);
    completion.sense.assign(kSenseBytes, 0);
    // The path alone decides: "/dev/bsg/1:0:0:0" gets a version 4 header, "/dev/sg3" a version 3
    // one.
    const bool bBsg = strNode.find("/bsg/") != std::string::npos;
    const bool bSent = bBsg ? SendV4(fd, cdb, completion) : SendV3(fd, cdb, completion);
    close(fd);
    return bSent;
  }

 private:
  bool RefusedBefore(const std::string& strNode) {
    if (m_pTree == nullptr) return false;
    std::lock_guard lock(m_mutex);
    const auto it = m_refused.find(strNode);
    // An outdated entry stays in the map but no longer blocks the open.
    return it != m_refused.end() && m_pTree->StillCurrent(it->second);
  }

  void Remember(const std::string& strNode, const CSysfsTree::Stamp& stamp) {
    if (m_pTree == nullptr) return;
    std::lock_guard lock(m_mutex);
    m_refused[strNode] = stamp;
  }

  static bool SendV3(int fd, const ScsiBytes& cdb, ScsiCompletion& completion) {
    sg_io_hdr_t hdr{};
    hdr.interface_id = 'S';
    hdr.dxfer_direction = SG_DXFER_FROM_DEV;
    hdr.cmd_len = static_cast<unsigned char>(cdb.size());
    hdr.cmdp = const_cast<unsigned char*>(cdb.data());
    hdr.dxfer_len = static_cast<unsigned int>(completion.data.size());
    hdr.dxferp = completion.data.data();
    hdr.mx_sb_len = static_cast<unsigned char>(completion.sense.size());
    hdr.sbp = completion.sense.data();
    hdr.timeout = kTimeoutMs;
    // Zero means that the request was carried out, not that the command succeeded; that is told by
    // the status fields passed to Finish.
    if (ioctl(fd, SG_IO, &hdr) != 0) return false;
    Finish(hdr.status, hdr.host_status != 0 || (hdr.driver_status & 0x0F) != 0, hdr.resid, hdr.sb_len_wr, completion);
    return true;
  }

  static bool SendV4(int fd, const ScsiBytes& cdb, ScsiCompletion& completion) {
    sg_io_v4 hdr{};
    hdr.guard = 'Q';
    hdr.protocol = BSG_PROTOCOL_SCSI;
    hdr.subprotocol = BSG_SUB_PROTOCOL_SCSI_CMD;
    hdr.request_len = static_cast<std::uint32_t>(cdb.size());
    // Version 4 headers carry addresses as 64-bit integers, hence the casts through uintptr_t.
    hdr.request = reinterpret_cast<std::uintptr_t>(cdb.data());
    hdr.din_xfer_len = static_cast<std::uint32_t>(completion.data.size());
    hdr.din_xferp = reinterpret_cast<std::uintptr_t>(completion.data.data());
    hdr.max_response_len = static_cast<std::uint32_t>(completion.sense.size());
    hdr.response = reinterpret_cast<std::uintptr_t>(completion.sense.data());
    hdr.timeout = kTimeoutMs;
    if (ioctl(fd, SG_IO, &hdr) != 0) return false;
    Finish(static_cast<unsigned int>(hdr.device_status), hdr.transport_status != 0 || hdr.driver_status != 0,
           hdr.din_resid, hdr.response_len, completion);
    return true;
  }

  // With 255 bytes allowed and a residue of 219, data shrinks to 36 bytes. A negative residue
  // counts as none, and one as large as the buffer or larger leaves data empty. Sense is cut to
  // the length written and never grows beyond the buffer.
  static void Finish(unsigned int uStatus, bool bTransportError, int nResid, unsigned int uSenseLength,
                     ScsiCompletion& completion) {
    completion.bScsiStatus = static_cast<std::uint8_t>(uStatus & 0xFF);
    completion.bTransportError = bTransportError;
    const size_t nResidue = nResid > 0 ? static_cast<size_t>(nResid) : 0;
    completion.data.resize(nResidue < completion.data.size() ? completion.data.size() - nResidue : 0);
    completion.sense.resize(uSenseLength < completion.sense.size() ? uSenseLength : completion.sense.size());
  }

  // Not owned and must outlive this object; null turns the memory of refused nodes off.
  CSysfsTree* m_pTree;
  std::mutex m_mutex;
  // Nodes that could not be opened, with when; at most one per node of the
  // machine, overwritten when refused again.
  std::map<std::string, CSysfsTree::Stamp> m_refused;  // guarded by m_mutex
};

}  // namespace

std::unique_ptr<ScsiPassThrough> MakeSgIoPassThrough(CSysfsTree* pTree) {
  return std::make_unique<SgIoPassThrough>(pTree);
}

}  // namespace kavel::linuxlib
