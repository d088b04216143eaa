#include "Common/Src/TovTraceLine.h"

namespace tov::trace {
namespace {

// Digits of an unsigned number in base 16 (lower or upper case), no
// leading zeros, "0" for zero.
void AppendHex(std::string& strOut, std::uint64_t ullValue, bool bUpper) {
  const char* const pszDigits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  char szBuffer[16];
  int n = sizeof szBuffer;
  do {
    szBuffer[--n] = pszDigits[ullValue & 0xF];
    ullValue >>= 4;
  } while (ullValue != 0);
  strOut.append(szBuffer + n, sizeof szBuffer - static_cast<size_t>(n));
}

// A decimal number with at least nMinDigits digits (zero-padded after the
// sign), as "%0N.Nd" and "%d" print it.
void AppendDecimal(std::string& strOut, long long llValue, int nMinDigits) {
  unsigned long long ullMagnitude = llValue < 0 ? 0ULL - static_cast<unsigned long long>(llValue) : llValue;
  if (llValue < 0) strOut += '-';
  char szBuffer[24];
  int n = sizeof szBuffer;
  do {
    szBuffer[--n] = static_cast<char>('0' + ullMagnitude % 10);
    ullMagnitude /= 10;
  } while (ullMagnitude != 0);
  const int nDigits = static_cast<int>(sizeof szBuffer) - n;
  if (nDigits < nMinDigits) strOut.append(static_cast<size_t>(nMinDigits - nDigits), '0');
  strOut.append(szBuffer + n, static_cast<size_t>(nDigits));
}

}  // namespace

void AppendLineHead(std::string& strOut, const std::string& strModule, const LineHead& head) {
  strOut += strModule;
  strOut += "\tPID:";
  AppendHex(strOut, head.dwProcessId, false);
  strOut += "\tTID:";
  AppendHex(strOut, head.dwThreadId, false);
  strOut += '\t';
  AppendDecimal(strOut, head.time.nHour, 2);
  strOut += ':';
  AppendDecimal(strOut, head.time.nMinute, 2);
  strOut += ':';
  AppendDecimal(strOut, head.time.nSecond, 2);
  strOut += '.';
  AppendDecimal(strOut, head.time.nMillisecond, 3);
  strOut += "\t(";
  AppendHex(strOut, head.ullCounter, true);
  strOut += ")\tTIER ";
  AppendDecimal(strOut, head.nTier, 0);
  strOut += "\t\t";
}

}  // namespace tov::trace
