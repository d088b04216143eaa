// SCSI data the simulated targets answer with, in the byte layouts of SPC
// (INQUIRY, vital product data, fixed-format sense) and SBC (READ CAPACITY).
// Multi-byte fields are big-endian as those standards define them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "testbed/kavelhapi/SimTopology.h"

namespace kavelsim {

using Bytes = std::vector<uint8_t>;

// Standard INQUIRY data (36 bytes); pLun null = no logical unit at that LUN.
Bytes StandardInquiry(const SimTarget& t, const SimLun* pLun);
// VPD page 0x00 (supported pages) or 0x80 (unit serial number); nullopt for others.
std::optional<Bytes> VpdPage(const SimLun& l, uint8_t bPage);
Bytes ReadCapacity10(const SimLun& l);  // 8 bytes; LBA 0xFFFFFFFF when it does not fit
Bytes ReadCapacity16(const SimLun& l);  // 32 bytes
Bytes ReportLuns(const SimTarget& t);
Bytes FixedSense(uint8_t bKey, uint8_t bAsc, uint8_t bAscq);  // 18 bytes

// Copies what fits into pBuf (SCSI truncates to the allocation length);
// returns the number of bytes written.
uint32_t CopyOut(const Bytes& data, void* pBuf, uint32_t dwSize);

// Sense codes used by the simulator.
constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
constexpr uint8_t kAscLunNotSupported = 0x25;

}  // namespace kavelsim
