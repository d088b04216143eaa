/*
 * Builds SCSI answers as byte vectors from the simulated targets and logical units, and keeps no
 * state of its own. Apart from the short list of VPD pages, a builder starts from a zero-filled
 * buffer of the final length and sets just the bytes that matter, so reserved fields read as zero.
 * CopyOut then cuts a finished answer to the buffer of the caller.
 */
#include "testbed/kavelhapi/ScsiResponder.h"

#include <algorithm>
#include <cstring>

#include "testbed/kavelhapi/SimView.h"

namespace kavelsim {
namespace {

constexpr uint8_t kDirectAccessDevice = 0x00;
constexpr uint8_t kNoDeviceAtLun = 0x7F;  // peripheral qualifier 011b, type 1Fh

// Most significant byte first: 0x1234 in 4 bytes becomes 00 00 12 34. Bits above nBytes are
// dropped, and b must already hold nAt + nBytes bytes.
void PutBigEndian(Bytes& b, size_t nAt, uint64_t ullValue, size_t nBytes) {
  for (size_t i = 0; i < nBytes; ++i) {
    b[nAt + i] = static_cast<uint8_t>(ullValue >> (8 * (nBytes - 1 - i)));
  }
}

// Space-padded ASCII field of an INQUIRY answer.
void PutText(Bytes& b, size_t nAt, size_t nWidth, const std::string& str) {
  for (size_t i = 0; i < nWidth; ++i) b[nAt + i] = i < str.size() ? static_cast<uint8_t>(str[i]) : ' ';
}

uint64_t LastLba(const SimLun& l) { return l.ullBlocks ? l.ullBlocks - 1 : 0; }

}  // namespace

Bytes StandardInquiry(const SimTarget& t, const SimLun* pLun) {
  Bytes b(36, 0);
  b[0] = pLun ? kDirectAccessDevice : kNoDeviceAtLun;
  b[2] = 0x06;  // SPC-4
  b[3] = 0x02;  // response data format 2
  // The length counts what follows byte 4, so 36 bytes give 31.
  b[4] = static_cast<uint8_t>(b.size() - 5);
  b[7] = 0x02;  // command queuing
  PutText(b, 8, 8, t.strVendor);
  PutText(b, 16, 16, pLun ? pLun->strProduct : t.strProduct);
  PutText(b, 32, 4, t.strRevision);
  return b;
}

std::optional<Bytes> VpdPage(const SimLun& l, uint8_t bPage) {
  if (bPage == 0x00) return Bytes{kDirectAccessDevice, 0x00, 0x00, 0x02, 0x00, 0x80};
  if (bPage != 0x80) return std::nullopt;
  // The page length is stored in the single byte b[3], hence the cut at 255.
  const size_t nLength = std::min<size_t>(l.strSerial.size(), 0xFF);
  Bytes b(4 + nLength, 0);
  b[0] = kDirectAccessDevice;
  b[1] = 0x80;
  b[3] = static_cast<uint8_t>(nLength);
  std::memcpy(b.data() + 4, l.strSerial.data(), nLength);
  return b;
}

Bytes ReadCapacity10(const SimLun& l) {
  Bytes b(8, 0);
  // Without the clamp the 4-byte field would keep the low 32 bits and a huge unit would look
  // small.
  PutBigEndian(b, 0, std::min<uint64_t>(LastLba(l), 0xFFFFFFFFu), 4);
  PutBigEndian(b, 4, l.dwBlockSize, 4);
  return b;
}

Bytes ReadCapacity16(const SimLun& l) {
  Bytes b(32, 0);
  PutBigEndian(b, 0, LastLba(l), 8);
  PutBigEndian(b, 8, l.dwBlockSize, 4);
  return b;
}

Bytes ReportLuns(const SimTarget& t) {
  Bytes b(8 + 8 * t.luns.size(), 0);
  // Counts the entries without the 8-byte header: 3 units give 24 in a buffer of 32.
  PutBigEndian(b, 0, 8 * t.luns.size(), 4);
  for (size_t i = 0; i < t.luns.size(); ++i) {
    const HBA_UINT64 ullFcpLun = EncodeFcpLun(t.luns[i].dwLun);
    std::memcpy(b.data() + 8 + 8 * i, &ullFcpLun, sizeof ullFcpLun);
  }
  return b;
}

Bytes FixedSense(uint8_t bKey, uint8_t bAsc, uint8_t bAscq) {
  Bytes b(18, 0);
  b[0] = 0x70;  // current error, fixed format
  b[2] = bKey & 0x0F;
  b[7] = 10;  // additional sense length
  b[12] = bAsc;
  b[13] = bAscq;
  return b;
}

uint32_t CopyOut(const Bytes& data, void* pBuf, uint32_t dwSize) {
  if (!pBuf) return 0;
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(data.size(), dwSize));
  if (n) std::memcpy(pBuf, data.data(), n);
  return n;
}

}  // namespace kavelsim
