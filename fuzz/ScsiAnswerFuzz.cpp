// The readers of SCSI answers on any bytes, with the buffer exactly as long
// as the answer, so that a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "model/DataUtil.h"
#include "model/FcoeTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  if (nSize > 4096) return 0;
  const auto dwSize = static_cast<DWORD>(nSize);
  std::unique_ptr<BYTE[]> spAnswer(new BYTE[nSize == 0 ? 1 : nSize]);
  if (nSize > 0) std::memcpy(spAnswer.get(), pData, nSize);
  const BYTE* pAnswer = nSize == 0 ? nullptr : spAnswer.get();

  double dCapacity = 0;
  ULONGLONG ullBlock = 0;
  for (bool is16 : {false, true}) {
    const int nResult = CDataUtil::FormatLUNData(pAnswer, dwSize, is16, dCapacity, ullBlock);
    if (nResult != CDataUtil::kFormatDone && (dCapacity != 0 || ullBlock != 0)) std::abort();
  }
  CDataUtil::FormatLUNDataV2(pAnswer, dwSize, false, dCapacity, ullBlock);

  // The first bytes choose where a number is read; the rest is the buffer.
  if (nSize >= 2) {
    const int nIndex = static_cast<signed char>(pData[0]);
    const int nCount = static_cast<signed char>(pData[1]);
    ULONGLONG ullValue = 0;
    CDataUtil::DeriveCorrectBufSz(pAnswer, dwSize, ullValue, nIndex, nCount);
    CDataUtil::DeriveCorrectBufSzV2(pAnswer, dwSize, ullValue, nIndex, nCount);
  }

  CTovString strText;
  CDataUtil::FormatInquiryVendorId(pAnswer, dwSize, strText);
  CDataUtil::FormatUnitSerialNumber(pAnswer, dwSize, strText);
  CTovFcoeTarget::FormatInquiryProductId(pAnswer, dwSize, strText);
  return 0;
}
