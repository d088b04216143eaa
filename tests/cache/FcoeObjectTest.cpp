// The WWN texts of the model objects' common base.
#include <gtest/gtest.h>

#include <string>

#include "model/FcoeObject.h"

namespace {

TEST(FcoeObjectWwnTest, FormatsEightBytesAsColonGroups) {
  struct Case {
    HBA_UINT8 abWWN[8];
    const wchar_t* pszText;
  };
  // The rows cover bytes below 0x10, which need a leading zero (0x0A gives "0A"), and bytes from
  // 0x80 up, which must not be sign-extended (0x80 gives "80").
  const Case cases[] = {
      {{0x20, 0x00, 0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC}, L"20:00:00:1B:21:AA:BB:CC"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, L"00:00:00:00:00:00:00:00"},
      {{0xFF, 0xFE, 0x01, 0x10, 0x7F, 0x80, 0x0A, 0xA0}, L"FF:FE:01:10:7F:80:0A:A0"},
  };
  for (const Case& c : cases) {
    CTovString strText;
    CTovFcoeObject::FormatWWN(c.abWWN, strText);
    EXPECT_EQ(strText.Str(), c.pszText);
    EXPECT_TRUE(CTovFcoeObject::ValidateWWN(strText)) << "formatted text must validate";
    // The text is built directly; it must stay the one the WWN format text
    // (id 1112) gives.
    CTovString strFormat;
    CTovString strByTable;
    // Stops the test when the format text can't be loaded, since the comparison below would then
    // have no reference.
    ASSERT_GT(strFormat.LoadCommonResString(1112), 0);
    // Each byte is widened to unsigned, so 0xFF goes in as 255.
    strByTable.FormatString(strFormat, unsigned{c.abWWN[0]}, unsigned{c.abWWN[1]}, unsigned{c.abWWN[2]},
                            unsigned{c.abWWN[3]}, unsigned{c.abWWN[4]}, unsigned{c.abWWN[5]}, unsigned{c.abWWN[6]},
                            unsigned{c.abWWN[7]});
    EXPECT_EQ(strText.Str(), strByTable.Str());
  }
}

TEST(FcoeObjectWwnTest, FormatOfNullIsEmpty) {
  // Starts with text, so that a call that merely left the output alone would fail the check.
  CTovString strText(L"left over");
  CTovFcoeObject::FormatWWN(nullptr, strText);
  EXPECT_EQ(strText.Str(), L"");
}

TEST(FcoeObjectWwnTest, ValidatesOnlyEightTwoDigitHexGroups) {
  struct Case {
    const wchar_t* pszText;
    bool bValid;
  };
  // Several of the bad rows also have 23 characters, the length of a valid text (8 * 2 digits + 7
  // colons), so a length check alone would let them through. The row with " B" catches number
  // parsing that skips leading blanks and reads 0x0B.
  const Case cases[] = {
      {L"20:00:00:1B:21:AA:BB:CC", true},
      {L"20:00:00:1b:21:aa:bb:cc", true},
      {L"20:00:00:1B:21:aA:Bb:cC", true},
      {L"20:00:00:1B:21:AA:BB", false},        // seven groups
      {L"20:00:00:1B:21:AA:BB:CC:DD", false},  // nine groups
      {L"20:00:00:1B:21:AA:BB:CC:", false},    // trailing separator
      {L":20:00:00:1B:21:AA:BB:C", false},
      {L"20:00:00:1B:21:AA:BB:C", false},    // one character
      {L"20:00:00:1B:21:AA:BB:CCC", false},  // three characters
      {L"200:00:0:1B:21:AA:BB:CC", false},   // right length, wrong groups
      {L"20:00:00:1G:21:AA:BB:CC", false},   // not hexadecimal
      {L"20-00-00-1B-21-AA-BB-CC", false},
      {L"20:00:00: B:21:AA:BB:CC", false},
      {L"2000001B21AABBCC", false},
      {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    // The null row prints a literal instead, so the message never builds a string from a null
    // pointer.
    EXPECT_EQ(CTovFcoeObject::ValidateWWN(c.pszText), c.bValid)
        << (c.pszText != nullptr ? CTovString(c.pszText).Str() : std::wstring(L"(null)"));
  }
}

}  // namespace
