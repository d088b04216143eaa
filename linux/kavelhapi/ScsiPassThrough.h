// The one narrow interface through which the library sends SCSI commands to
// the kernel: SG_IO on a unit's SCSI generic or bsg node. Everything else of
// a command (choosing the unit, the sysfs answers, the statuses) is the
// library's own code, so a test can put its own ScsiPassThrough in place
// where no SCSI device exists and still run all of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavel::linuxlib {

using ScsiBytes = std::vector<std::uint8_t>;

struct ScsiCompletion {
  std::uint8_t bScsiStatus = 0;  // 0 GOOD, 2 CHECK CONDITION, ...
  bool bTransportError = false;  // the host or the driver failed the command
  ScsiBytes data;                // what the unit returned (without the residue)
  ScsiBytes sense;
};

class ScsiPassThrough {
 public:
  virtual ~ScsiPassThrough() = default;
  // Sends the data-in command cdb with room for dwAllocation bytes to the
  // node strNode (a path below the device-node root). False when the node
  // cannot be opened or does not take SG_IO (no such node, no permission, a
  // plain file): the caller then answers from sysfs.
  virtual bool Send(const std::string& strNode, const ScsiBytes& cdb, std::uint32_t dwAllocation,
                    ScsiCompletion& completion) = 0;
};

class CSysfsTree;

// SG_IO through ioctl(2): version 3 headers on sg nodes, version 4 on bsg.
// With a tree, a node that cannot be opened (missing, no permission) is not
// tried again within the tree's cache period: a host sending several
// commands to every LUN of a machine without usable nodes pays one failed
// open per node and period, not one per command.
std::unique_ptr<ScsiPassThrough> MakeSgIoPassThrough(CSysfsTree* pTree = nullptr);

}  // namespace kavel::linuxlib
