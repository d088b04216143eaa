/*
 * Turns raw SCSI response bytes into numbers and texts: LUN capacity and block length, the INQUIRY
 * vendor identification and the unit serial number. The two capacity formatters build their result
 * from big-endian reads, and both readers let RangeInBuffer approve the bytes before touching one.
 * Each formatter resets its outputs before its first check, so a failed call leaves zeros or an
 * empty text rather than values from an earlier response. Nothing is kept between calls.
 */
#include "model/DataUtil.h"

#include <limits>
#include <string>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"

namespace {

constexpr int kMaxValueBytes = 8;
constexpr int kRc10LbaLast = 3;
constexpr int kRc16LbaLast = 7;
constexpr int kAddressBytes10 = 4;
constexpr int kAddressBytes16 = 8;
constexpr int kRc10BlockLenLast = 7;
constexpr int kRc16BlockLenLast = 11;
constexpr int kRc16BlockLenFirst = 8;
constexpr int kBlockLenBytes = 4;
constexpr ULONGLONG kRc10Overflow = 0xFFFFFFFFull;

// Standard INQUIRY data: ADDITIONAL LENGTH, then the vendor identification.
constexpr DWORD kInquiryAdditionalLength = 4;
constexpr DWORD kInquiryHeaderBytes = 5;
constexpr DWORD kVendorIdFirst = 8;
constexpr DWORD kVendorIdBytes = 8;
// Unit Serial Number page: page code, page length, then the serial number.
constexpr BYTE kUnitSerialPage = 0x80;
constexpr DWORD kVpdPageCode = 1;
constexpr DWORD kVpdPageLength = 3;
constexpr DWORD kVpdHeaderBytes = 4;
// The page length is one byte, so any serial number fits a 260-character text.
constexpr int kMaxTextChars = 260;

// The running bytes [nFirst, nFirst + nCount) lie inside the buffer.
bool RangeInBuffer(const BYTE* pRspBuf, DWORD dwRspBufSize, int nFirst, int nCount) {
  // A negative nFirst has to be refused before the cast, which would make it a huge number. The
  // sum is taken in 64 bits so that it cannot wrap: first 4 and count 4 need a buffer of at least
  // 8 bytes.
  return pRspBuf != nullptr && nCount >= 1 && nCount <= kMaxValueBytes && nFirst >= 0 &&
         static_cast<ULONGLONG>(nFirst) + static_cast<ULONGLONG>(nCount) <= dwRspBufSize;
}

// The trace takes the capacity as a 64-bit integer; keep the conversion defined.
long long CapacityForTrace(double dCapacity) {
  // This literal rounds up to 2^63 as a double, one more than the largest long long. The
  // comparison therefore has to be >=, since converting 2^63 itself would be undefined.
  constexpr double kMax = 9223372036854775807.0;
  return dCapacity >= kMax ? std::numeric_limits<long long>::max() : static_cast<long long>(dCapacity);
}

// The address names the last block, so the LUN holds one block more.
double CapacityOf(ULONGLONG ullLastLba, ULONGLONG ullBlockLen) {
  // One is added after the conversion to double, because an all-ones 64-bit address would wrap to
  // 0 as an integer. A last address of 2097151 with 512-byte blocks gives 2097152 * 512 =
  // 1073741824 bytes.
  return (static_cast<double>(ullLastLba) + 1.0) * static_cast<double>(ullBlockLen);
}

}  // namespace

bool CDataUtil::DeriveCorrectBufSz(const BYTE* pRspBuf, DWORD dwRspBufSize, ULONGLONG& ullValue, int nLastIndex,
                                   int nCount) {
  bool bResult = false;
  CTovTraceScope scope(L"CDataUtil::DeriveCorrectBufSz", &bResult);
  // The first two tests also keep the index arithmetic from overflowing. A count reaching before
  // the buffer is caught as a negative start: last index 3 with count 8 starts at -4. A one-byte
  // read at index 0 is refused here, though DeriveCorrectBufSzV2 accepts it.
  if (nCount < 1 || nLastIndex < 1 || pRspBuf == nullptr ||
      !RangeInBuffer(pRspBuf, dwRspBufSize, nLastIndex - nCount + 1, nCount)) {
    g_TovDebug.Print(L"CDataUtil::DeriveCorrectBufSz()");
    return bResult;
  }
  ullValue = 0;
  for (int k = 0; k < nCount; ++k) {
    // Walks back from the least significant byte: for 00 00 02 00 with last index 3, k = 0 adds 0
    // and k = 1 adds 2 << 8, giving 512.
    ullValue += static_cast<ULONGLONG>(pRspBuf[nLastIndex - k]) << (8 * k);
    g_TovDebug.Print(L"dwBuf = %lld", static_cast<long long>(ullValue));
  }
  bResult = true;
  return bResult;
}

bool CDataUtil::DeriveCorrectBufSzV2(const BYTE* pRspBuf, DWORD dwRspBufSize, ULONGLONG& ullValue, int nFirstIndex,
                                     int nCount) {
  bool bResult = false;
  CTovTraceScope scope(L"CDataUtil::DeriveCorrectBufSzV2", &bResult);
  if (!RangeInBuffer(pRspBuf, dwRspBufSize, nFirstIndex, nCount)) {
    g_TovDebug.Print(L"CDataUtil::DeriveCorrectBufSz()");
    return bResult;
  }
  ullValue = 0;
  for (int k = 0; k < nCount; ++k) {
    // Walks forward instead, moving the earlier bytes up by eight bits each time: 00 00 10 00
    // becomes 0x10 and then 0x1000, or 4096.
    ullValue = (ullValue << 8) | pRspBuf[nFirstIndex + k];
  }
  bResult = true;
  return bResult;
}

int CDataUtil::FormatLUNData(const BYTE* pRspBuf, DWORD dwRspBufSize, bool is16, double& dCapacity,
                             ULONGLONG& ullBlockSize) {
  CTovTraceScope scope(L"CDataUtil::FormatLUNData");
  dCapacity = 0;
  ullBlockSize = 0;

  ULONGLONG ullLba = 0;
  g_TovDebug.Print(L"DeriveCorrectBufSz LBA nRspBufMSB = %d, NoOfIterations = %d", kRc10LbaLast, kAddressBytes10);
  if (!DeriveCorrectBufSz(pRspBuf, dwRspBufSize, ullLba, kRc10LbaLast, kAddressBytes10)) {
    g_TovDebug.Print(L"DeriveCorrectBufSz failed");
    return kFormatUnreadable;
  }
  g_TovDebug.Print(L"dwLUNBuf = %llX", static_cast<unsigned long long>(ullLba));
  // All ones in the 10-byte answer says that the last address does not fit in 32 bits; 0xFFFFFFFE
  // is still an ordinary address. In the 16-byte answer these four bytes are only the upper half
  // of the address, so the test does not apply.
  if (ullLba == kRc10Overflow && !is16) {
    return kFormatNeedsReadCapacity16;
  }
  if (is16) {
    g_TovDebug.Print(L"DeriveCorrectBufSz LBA(16) nRspBufMSB = %d, NoOfIterations = %d", kRc16LbaLast, kAddressBytes16);
    // Replaces the upper half read above with the full address from bytes 0 to 7.
    if (!DeriveCorrectBufSz(pRspBuf, dwRspBufSize, ullLba, kRc16LbaLast, kAddressBytes16)) {
      g_TovDebug.Print(L"DeriveCorrectBufSz failed");
      return kFormatUnreadable;
    }
  }

  // The block length follows the address, so it lies in bytes 4 to 7 of the short answer and in
  // bytes 8 to 11 of the long one.
  const int nBlockLenLast = is16 ? kRc16BlockLenLast : kRc10BlockLenLast;
  ULONGLONG ullBlockLen = 0;
  g_TovDebug.Print(L"DeriveCorrectBufSz Allocation Length nRspBufMSB = %d, NoOfIterations = %d", nBlockLenLast,
                   kBlockLenBytes);
  if (!DeriveCorrectBufSz(pRspBuf, dwRspBufSize, ullBlockLen, nBlockLenLast, kBlockLenBytes)) {
    g_TovDebug.Print(L"DeriveCorrectBufSz failed");
    return kFormatUnreadable;
  }
  g_TovDebug.Print(L"dwBlockSize = %lld", static_cast<long long>(ullBlockLen));
  dCapacity = CapacityOf(ullLba, ullBlockLen);
  ullBlockSize = ullBlockLen;
  return kFormatDone;
}

int CDataUtil::FormatLUNDataV2(const BYTE* pRspBuf, DWORD dwRspBufSize, bool /*bFlag*/, double& dCapacity,
                               ULONGLONG& ullBlockSize) {
  CTovTraceScope scope(L"CDataUtil::FormatLUNDataV2");
  dCapacity = 0;
  ullBlockSize = 0;

  ULONGLONG ullLba = 0;
  ULONGLONG ullBlockLen = 0;
  // Both reads must succeed before an output is set, which takes a buffer of at least 12 bytes.
  if (!DeriveCorrectBufSzV2(pRspBuf, dwRspBufSize, ullLba, 0, kAddressBytes16) ||
      !DeriveCorrectBufSzV2(pRspBuf, dwRspBufSize, ullBlockLen, kRc16BlockLenFirst, kBlockLenBytes)) {
    g_TovDebug.Print(L"DeriveCorrectBufSz failed");
    return kFormatUnreadable;
  }
  g_TovDebug.Print(L"dwBlockSize = %lld", static_cast<long long>(ullBlockLen));
  dCapacity = CapacityOf(ullLba, ullBlockLen);
  ullBlockSize = ullBlockLen;
  g_TovDebug.Print(L"lLUNBlockSize = %lld", static_cast<long long>(ullBlockSize));
  g_TovDebug.Print(L"lLUNCapacity = %lld", CapacityForTrace(dCapacity));
  return kFormatDone;
}

bool CDataUtil::FormatInquiryVendorId(const BYTE* pRspBuf, DWORD dwRspBufSize, CTovString& strOut) {
  bool bResult = false;
  CTovTraceScope scope(L"CDataUtil::FormatInquiryVendorId", &bResult);
  strOut = L"";
  // The additional length is byte 4, so five bytes must be present before it may be read.
  if (pRspBuf == nullptr || dwRspBufSize < kInquiryHeaderBytes) {
    return bResult;
  }
  // The target says how much it returned; bytes past that are not its data.
  const DWORD dwReturned = kInquiryHeaderBytes + pRspBuf[kInquiryAdditionalLength];
  // An additional length of 31 declares 36 bytes, so only 36 of a 96-byte buffer count. A length
  // of 5 declares 10, which ends inside the vendor field and is refused below.
  const DWORD dwAvailable = dwReturned < dwRspBufSize ? dwReturned : dwRspBufSize;
  if (dwAvailable < kVendorIdFirst + kVendorIdBytes) {
    g_TovDebug.Print(L"CDataUtil::FormatInquiryVendorId() short INQUIRY data, %d bytes", static_cast<int>(dwAvailable));
    return bResult;
  }
  // Built on the stack: the record's string is then allocated once.
  wchar_t szVendor[kVendorIdBytes + 1];
  size_t nChars = 0;
  // A zero byte ends the text early, but padding blanks are kept. At most eight characters are
  // stored, which leaves the ninth place for the terminator.
  for (DWORD i = kVendorIdFirst; i < kVendorIdFirst + kVendorIdBytes && pRspBuf[i] != 0; ++i) {
    szVendor[nChars++] = static_cast<wchar_t>(pRspBuf[i]);
  }
  szVendor[nChars] = L'\0';
  strOut = szVendor;
  bResult = true;
  return bResult;
}

bool CDataUtil::FormatUnitSerialNumber(const BYTE* pRspBuf, DWORD dwRspBufSize, CTovString& strOut) {
  bool bResult = false;
  CTovTraceScope scope(L"CDataUtil::FormatUnitSerialNumber", &bResult);
  strOut = L"";
  // The size test comes first: it covers the reads of bytes 1 and 3 and keeps the subtraction
  // below from wrapping.
  if (pRspBuf == nullptr || dwRspBufSize < kVpdHeaderBytes || pRspBuf[kVpdPageCode] != kUnitSerialPage) {
    return bResult;
  }
  DWORD dwLength = pRspBuf[kVpdPageLength];
  if (dwLength > dwRspBufSize - kVpdHeaderBytes) {
    g_TovDebug.Print(L"CDataUtil::FormatUnitSerialNumber() page length %d beyond %d bytes", static_cast<int>(dwLength),
                     static_cast<int>(dwRspBufSize));
    // A page that declares 20 bytes in a 16-byte buffer is cut to the 12 that follow the header.
    dwLength = dwRspBufSize - kVpdHeaderBytes;
  }
  // A page with no serial number is a valid answer with an empty text. It returns before the
  // conversion, where a result of 0 characters counts as a failure.
  bResult = true;
  if (dwLength == 0) {
    return bResult;
  }
  wchar_t szSerial[kMaxTextChars] = {};
  // 65001 is the UTF-8 code page. One place is held back from the converter for the terminator
  // written at szSerial[nChars].
  const int nChars =
      CTovString::TovMultiByteToWideChar(65001, 0, reinterpret_cast<const char*>(pRspBuf + kVpdHeaderBytes),
                                         static_cast<int>(dwLength), szSerial, kMaxTextChars - 1);
  if (nChars <= 0) {
    g_TovDebug.Print(L"CDataUtil::FormatUnitSerialNumber() conversion failed");
    bResult = false;
    return bResult;
  }
  szSerial[nChars] = L'\0';
  strOut = szSerial;
  return bResult;
}
