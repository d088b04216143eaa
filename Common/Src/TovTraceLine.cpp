#include "Common/Src/TovTraceLine.h"

namespace tov::trace {
namespace {

// The head after the module is built in one buffer and appended at once:
// the longest one (all fields at their widest) takes well under its size.
constexpr size_t kHeadBytes = 128;

char* PutText(char* p, const char* psz) {
  while (*psz != '\0') *p++ = *psz++;
  return p;
}

// Digits of an unsigned number in base 16 (lower or upper case), no
// leading zeros, "0" for zero.
char* PutHex(char* p, std::uint64_t ullValue, bool bUpper) {
  const char* const pszDigits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  char szBuffer[16];
  int n = sizeof szBuffer;
  do {
    szBuffer[--n] = pszDigits[ullValue & 0xF];
    ullValue >>= 4;
  } while (ullValue != 0);
  while (n < static_cast<int>(sizeof szBuffer)) *p++ = szBuffer[n++];
  return p;
}

// A decimal number with at least nMinDigits digits (zero-padded after the
// sign), as "%0N.Nd" and "%d" print it.
char* PutDecimal(char* p, long long llValue, int nMinDigits) {
  unsigned long long ullMagnitude = llValue < 0 ? 0ULL - static_cast<unsigned long long>(llValue) : llValue;
  if (llValue < 0) *p++ = '-';
  char szBuffer[24];
  int n = sizeof szBuffer;
  do {
    szBuffer[--n] = static_cast<char>('0' + ullMagnitude % 10);
    ullMagnitude /= 10;
  } while (ullMagnitude != 0);
  for (int nDigits = static_cast<int>(sizeof szBuffer) - n; nDigits < nMinDigits; ++nDigits) *p++ = '0';
  while (n < static_cast<int>(sizeof szBuffer)) *p++ = szBuffer[n++];
  return p;
}

}  // namespace

void AppendLineHead(std::string& strOut, const std::string& strModule, const LineHead& head) {
  char szHead[kHeadBytes];
  char* p = szHead;
  p = PutText(p, "\tPID:");
  p = PutHex(p, head.dwProcessId, false);
  p = PutText(p, "\tTID:");
  p = PutHex(p, head.dwThreadId, false);
  *p++ = '\t';
  p = PutDecimal(p, head.time.nHour, 2);
  *p++ = ':';
  p = PutDecimal(p, head.time.nMinute, 2);
  *p++ = ':';
  p = PutDecimal(p, head.time.nSecond, 2);
  *p++ = '.';
  p = PutDecimal(p, head.time.nMillisecond, 3);
  p = PutText(p, "\t(");
  p = PutHex(p, head.ullCounter, true);
  p = PutText(p, ")\tTIER ");
  p = PutDecimal(p, head.nTier, 0);
  p = PutText(p, "\t\t");
  strOut += strModule;
  strOut.append(szHead, static_cast<size_t>(p - szHead));
}

}  // namespace tov::trace
