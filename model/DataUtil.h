// CDataUtil: reads sizes and texts out of raw SCSI response data.
#pragma once

#include "FcoeAgent/TovString.h"
#include "FcoeAgent/TovWinTypes.h"

// Stateless. Every operation is given the response buffer together with the
// number of bytes it holds and never reads beyond either that size or the
// length the response itself declares: the data comes from the target.
class CDataUtil {
 public:
  // FormatLUNData results.
  static constexpr int kFormatDone = 0;
  static constexpr int kFormatUnreadable = 1;
  static constexpr int kFormatNeedsReadCapacity16 = 2;

  // Reads nCount bytes ending at nLastIndex (the least significant byte) as
  // one big-endian number. False for a null buffer, nCount outside 1..8,
  // nLastIndex < 1 or bytes outside the buffer; ullValue is then unchanged.
  static bool DeriveCorrectBufSz(const BYTE* pRspBuf, DWORD dwRspBufSize, ULONGLONG& ullValue, int nLastIndex,
                                 int nCount);
  // The same, with nFirstIndex naming the most significant byte.
  static bool DeriveCorrectBufSzV2(const BYTE* pRspBuf, DWORD dwRspBufSize, ULONGLONG& ullValue, int nFirstIndex,
                                   int nCount);

  // READ CAPACITY(10) data (is16 false) or READ CAPACITY(16) data (is16
  // true) to a capacity in bytes and the block length. Returns kFormatDone,
  // kFormatUnreadable (outputs 0), or kFormatNeedsReadCapacity16 when the
  // 10-byte answer cannot express the LUN's size (outputs 0).
  static int FormatLUNData(const BYTE* pRspBuf, DWORD dwRspBufSize, bool is16, double& dCapacity,
                           ULONGLONG& ullBlockSize);
  // READ CAPACITY(16) data only; bFlag is ignored. kFormatDone or
  // kFormatUnreadable (outputs 0).
  static int FormatLUNDataV2(const BYTE* pRspBuf, DWORD dwRspBufSize, bool bFlag, double& dCapacity,
                             ULONGLONG& ullBlockSize);

  // T10 vendor identification (bytes 8-15) of standard INQUIRY data as eight
  // characters. False, strOut empty, when the answer ends before byte 16.
  static bool FormatInquiryVendorId(const BYTE* pRspBuf, DWORD dwRspBufSize, CTovString& strOut);
  // Product serial number of the Unit Serial Number page (0x80), read as
  // UTF-8 and cut to what both the page length and the buffer allow. False,
  // strOut empty, when the page header is missing or it is another page.
  static bool FormatUnitSerialNumber(const BYTE* pRspBuf, DWORD dwRspBufSize, CTovString& strOut);
};
