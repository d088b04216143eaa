// Capacities and texts read from raw SCSI answers. Every answer sits in a
// heap buffer of exactly its own size, so a read past it fails under ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FcoeAgent/TovDebug.h"
#include "model/DataUtil.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"

namespace {

using Bytes = std::vector<BYTE>;

// An empty vector may return any pointer from data(), so an empty answer is passed explicitly as
// null with size 0.
const BYTE* Data(const Bytes& bytes) { return bytes.empty() ? nullptr : bytes.data(); }
DWORD Size(const Bytes& bytes) { return static_cast<DWORD>(bytes.size()); }

// Powers of two are exact in a double, and so are the products in the table. The results can
// therefore be compared for equality without a tolerance.
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo64 = 18446744073709551616.0;

// In nResult 0 means success, 1 an answer too short for its format, and 2 a READ CAPACITY(10)
// address of all ones, which says that the LUN is too large for that format. Failing cases expect
// both outputs to be zero.
struct CapacityCase {
  const char* pszName;
  Bytes response;
  // Selects the layout: false means a 4-byte last address and a 4-byte block length, 8 bytes in
  // all; true means an 8-byte address and then the length, 12 bytes in all.
  bool is16;
  int nResult;
  double dCapacity;
  ULONGLONG ullBlockSize;
};

// The returned address is that of the last block: a LUN holds one block more.
const CapacityCase kFormatCases[] = {
    {"rc10 65536 blocks", {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}, false, 0, 65536.0 * 512, 512},
    {"rc10 one block", {0, 0, 0, 0, 0x00, 0x00, 0x02, 0x00}, false, 0, 512.0, 512},
    {"rc10 largest", {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x10, 0x00}, false, 0, (kTwo32 - 1) * 4096, 4096},
    {"rc10 overflows", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00}, false, 2, 0, 0},
    {"rc10 short answer", {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x02}, false, 1, 0, 0},
    {"rc10 no answer", {}, false, 1, 0, 0},
    {"rc16 2^32 last block", {0, 0, 0, 1, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00}, true, 0, (kTwo32 + 1) * 4096, 4096},
    {"rc16 overflowing rc10 field",
     {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00},
     true,
     0,
     kTwo32 * 512,
     512},
    {"rc16 all ones",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00},
     true,
     0,
     kTwo64 * 512,
     512},
    {"rc16 without block length", {0, 0, 0, 1, 0, 0, 0, 0, 0x00, 0x00, 0x10}, true, 1, 0, 0},
    {"rc16 only rc10 bytes", {0, 0, 0, 1, 0, 0, 0, 0}, true, 1, 0, 0},
};

// One block is added to the address: 0x0000FFFF with 512-byte blocks gives 65536 * 512 = 33554432
// bytes. For an 8-byte address of all ones the sum is 2^64, which no 64-bit integer holds, so the
// count has to be formed as a double.
TEST(DataUtilTest, FormatLUNDataTable) {
  for (const CapacityCase& c : kFormatCases) {
    SCOPED_TRACE(c.pszName);
    Bytes response = c.response;
    // Neither -1 nor 99 is expected anywhere in the table, so an output that the call leaves
    // untouched is noticed, on failure as well.
    double dCapacity = -1;
    ULONGLONG ullBlockSize = 99;
    EXPECT_EQ(CDataUtil::FormatLUNData(Data(response), Size(response), c.is16, dCapacity, ullBlockSize), c.nResult);
    EXPECT_EQ(dCapacity, c.dCapacity);
    EXPECT_EQ(ullBlockSize, c.ullBlockSize);
  }
}

// READ CAPACITY(16) data gives the same through either formatter.
TEST(DataUtilTest, FormatLUNDataV2MatchesFormatLUNData) {
  for (const CapacityCase& c : kFormatCases) {
    // The 8-byte answers are left out here, as only the 12-byte layout is to be read alike by both
    // functions.
    if (!c.is16) {
      continue;
    }
    SCOPED_TRACE(c.pszName);
    Bytes response = c.response;
    double dCapacity = -1;
    ULONGLONG ullBlockSize = 99;
    EXPECT_EQ(CDataUtil::FormatLUNDataV2(Data(response), Size(response), false, dCapacity, ullBlockSize), c.nResult);
    EXPECT_EQ(dCapacity, c.dCapacity);
    EXPECT_EQ(ullBlockSize, c.ullBlockSize);
  }
}

// The table type serves both functions. ullValue counts only when bOk is true; for a refused case
// the expected value is the marker set in CheckDerivations.
struct DeriveCase {
  Bytes buffer;
  int nIndex;  // last byte for DeriveCorrectBufSz, first for the V2 form
  int nCount;
  bool bOk;
  ULONGLONG ullValue;
};

using DeriveFn = bool (*)(const BYTE*, DWORD, ULONGLONG&, int, int);

// A failed derivation leaves the output as it was.
template <size_t N>
void CheckDerivations(DeriveFn pfnDerive, const DeriveCase (&cases)[N]) {
  // The array is taken by reference so that its length is deduced and no count has to be kept in
  // step with the table.
  for (const DeriveCase& c : cases) {
    Bytes buffer = c.buffer;
    // No case expects 0xABCD as its result, so finding it after a refusal proves that nothing was
    // written, not even a partial value.
    ULONGLONG ullValue = 0xABCD;
    EXPECT_EQ(pfnDerive(Data(buffer), Size(buffer), ullValue, c.nIndex, c.nCount), c.bOk)
        << c.nIndex << "/" << c.nCount;
    EXPECT_EQ(ullValue, c.bOk ? c.ullValue : 0xABCD) << c.nIndex << "/" << c.nCount;
  }
}

// The index names the last byte: index 5 with count 4 reads bytes 2 to 5 and gives 0x03040506.
// Index 2 with count 4 would start at byte -1. The case with nine bytes ending at index 9 lies
// inside its 12-byte buffer, so the count alone causes the refusal.
TEST(DataUtilTest, DeriveCorrectBufSzReadsBigEndianEndingAtIndex) {
  const Bytes kSix = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  const DeriveCase cases[] = {
      {kSix, 3, 4, true, 0x01020304},
      {kSix, 5, 4, true, 0x03040506},
      {kSix, 1, 1, true, 0x02},
      {kSix, 5, 6, true, 0x010203040506},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7, 8, true, ~0ull},
      {kSix, 0, 1, false, 0},  // index 0 is refused
      {kSix, 3, 0, false, 0},
      {kSix, 2, 4, false, 0},  // would start before the buffer
      {kSix, 6, 1, false, 0},  // past the end
      {kSix, 9, 4, false, 0},
      {Bytes(12, 1), 9, 9, false, 0},  // more than a 64-bit value holds
      {{}, 3, 4, false, 0},
  };
  CheckDerivations(CDataUtil::DeriveCorrectBufSz, cases);
}

// The index names the first byte here, so index 0 is valid, unlike in the other form. Index 3 with
// count 4 would need byte 6 of a buffer that ends at byte 5. Nine bytes from index 0 fit the
// 12-byte buffer and are refused for their count alone.
TEST(DataUtilTest, DeriveCorrectBufSzV2ReadsBigEndianFromIndex) {
  const Bytes kSix = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  const DeriveCase cases[] = {
      {kSix, 0, 4, true, 0x01020304}, {kSix, 2, 4, true, 0x03040506}, {kSix, 0, 1, true, 0x01},
      {kSix, 5, 1, true, 0x06},       {kSix, -1, 2, false, 0},        {kSix, 0, 0, false, 0},
      {kSix, 3, 4, false, 0},  // runs past the end
      {kSix, 6, 1, false, 0},         {Bytes(12, 1), 0, 9, false, 0}, {{}, 0, 4, false, 0},
  };
  CheckDerivations(CDataUtil::DeriveCorrectBufSzV2, cases);
}

// Standard INQUIRY data with the given ADDITIONAL LENGTH, cut to nSize bytes.
Bytes Inquiry(BYTE bAdditionalLength, size_t nSize) {
  Bytes data(36, 0);
  // This byte counts what follows it, so the answer is 5 bytes longer than its value: 31 means 36
  // bytes, 11 means 16, and 10 means 15. The vendor field fills bytes 8 to 15 and needs an answer
  // of at least 16.
  data[4] = bAdditionalLength;
  const std::string strVendor = "KAVEL   ";
  std::copy(strVendor.begin(), strVendor.end(), data.begin() + 8);
  const std::string strProduct = "FCoE Disk       ";
  std::copy(strProduct.begin(), strProduct.end(), data.begin() + 16);
  // Cutting comes last, so the length byte may promise more than the buffer holds. That is the
  // case for Inquiry(31, 15).
  data.resize(nSize);
  return data;
}

TEST(DataUtilTest, VendorIdOnlyFromDataTheTargetReturned) {
  struct Case {
    Bytes response;
    bool bOk;
    const wchar_t* pszVendor;
  };
  const Case cases[] = {
      {Inquiry(31, 36), true, L"KAVEL   "},
      {Inquiry(11, 16), true, L"KAVEL   "},  // ends right after the field
      {Inquiry(31, 15), false, L""},         // buffer ends inside the field
      {Inquiry(10, 36), false, L""},         // answer ends inside the field
      {Inquiry(31, 4), false, L""},          // no length byte
      {{}, false, L""},
  };
  for (const Case& c : cases) {
    // The copy matters: resize() in Inquiry() shortens the vector but keeps its 36-byte
    // allocation, while the copy gets storage for its own size. Only then does a read past the end
    // leave the heap block.
    Bytes response = c.response;
    // The old text must be gone after a refusal too, so that a caller never shows the vendor of
    // another device.
    CTovString strVendor(L"old");
    EXPECT_EQ(CDataUtil::FormatInquiryVendorId(Data(response), Size(response), strVendor), c.bOk);
    EXPECT_EQ(strVendor.Str(), c.pszVendor);
  }
}

// Unit Serial Number page with the given page length and serial bytes.
Bytes SerialPage(BYTE bPageLength, const std::string& strSerial, BYTE bPage = 0x80) {
  // The page length and the real number of serial bytes are set independently, so a case can make
  // the header claim less or more than is there.
  Bytes data(4 + strSerial.size(), 0x00);
  data[1] = bPage;
  data[3] = bPageLength;
  std::copy(strSerial.begin(), strSerial.end(), data.begin() + 4);
  return data;
}

// The serial runs to the shorter of the page length and the bytes after the 4-byte header: 4
// against 8 gives SN12, and 200 against 8 gives all eight. The length counts bytes, so the 4 bytes
// of the UTF-8 case become 3 characters. An empty serial is a success, and only the return value
// tells it from a refusal.
TEST(DataUtilTest, SerialNumberStaysInsideThePageAndTheBuffer) {
  struct Case {
    const char* pszName;
    Bytes response;
    bool bOk;
    std::wstring strSerial;
  };
  const Case cases[] = {
      {"whole page", SerialPage(8, "SN123456"), true, L"SN123456"},
      {"page length shorter than data", SerialPage(4, "SN123456"), true, L"SN12"},
      {"page length beyond data", SerialPage(200, "SN123456"), true, L"SN123456"},
      {"utf-8 serial", SerialPage(4, "Z\xC3\xA9x"), true, L"Z\u00E9x"},
      {"empty serial", SerialPage(0, ""), true, L""},
      {"longest page", SerialPage(255, std::string(255, 'A')), true, std::wstring(255, L'A')},
      {"other page", SerialPage(8, "SN123456", 0x83), false, L""},
      {"header only in part", {0x00, 0x80, 0x00}, false, L""},
      {"no answer", {}, false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    Bytes response = c.response;
    CTovString strSerial(L"old");
    EXPECT_EQ(CDataUtil::FormatUnitSerialNumber(Data(response), Size(response), strSerial), c.bOk);
    EXPECT_EQ(strSerial.Str(), c.strSerial);
  }
}

// The trace goes to a file in a folder of the test's own, found through
// TMPDIR; the key store is an empty file there too.
class DataUtilTraceTest : public ::testing::Test {
 protected:
  // Both variables must be set before Configure(), which opens the trace for the whole suite.
  static void SetUpTestSuite() {
    s_pDir = new testsupport::TempDir("datautil");
    setenv("TMPDIR", s_pDir->Path().c_str(), 1);
    setenv("TOV_REGISTRY", (*s_pDir / "store.db").c_str(), 1);
    ASSERT_EQ(g_TovDebug.Configure(L"DATAUTILTEST", L"datautil.txt", 3, 0, 0, L""), 0);
  }
  static void TearDownTestSuite() {
    delete s_pDir;
    s_pDir = nullptr;
  }

  // A new mark for each test keeps lines written by an earlier one out of its search.
  void SetUp() override { m_mark = testsupport::TraceMark(*s_pDir / "datautil.txt"); }
  std::string TraceSinceSetUp() const { return m_mark.Since(); }

  // A pointer rather than an object, so that the directory lives exactly from the suite's set-up
  // to its tear-down.
  static inline testsupport::TempDir* s_pDir = nullptr;
  testsupport::TraceMark m_mark;
};

TEST_F(DataUtilTraceTest, FailedDerivationWritesItsLine) {
  ULONGLONG ullValue = 0;
  // The size of 8 would allow index 3 and count 4, so the null buffer is the one reason for the
  // refusal.
  EXPECT_FALSE(CDataUtil::DeriveCorrectBufSz(nullptr, 8, ullValue, 3, 4));
  const std::string strTrace = TraceSinceSetUp();
  EXPECT_NE(strTrace.find("CDataUtil::DeriveCorrectBufSz()"), std::string::npos) << strTrace;
}

TEST_F(DataUtilTraceTest, CapacityLineShowsTheWholeLun) {
  // The last address is 0xFFFF, so the line must show 65536 * 512 = 33554432 bytes. Without the
  // added block it would read 33553920.
  Bytes response = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00};
  double dCapacity = 0;
  ULONGLONG ullBlockSize = 0;
  ASSERT_EQ(CDataUtil::FormatLUNDataV2(Data(response), Size(response), false, dCapacity, ullBlockSize), 0);
  const std::string strTrace = TraceSinceSetUp();
  EXPECT_NE(strTrace.find("lLUNBlockSize = 512"), std::string::npos) << strTrace;
  EXPECT_NE(strTrace.find("lLUNCapacity = 33554432"), std::string::npos) << strTrace;
}

}  // namespace
