// The .reg reader on any bytes: it either refuses them or gives a document
// that the writer writes, and what the writer writes reads back to the same
// document, written the same way again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/tovreg/RegFileReader.h"
#include "tools/tovreg/RegFileWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  const std::string strBytes(reinterpret_cast<const char*>(pData), nSize);
  tovreg::RegDocument doc;
  std::string strError;
  if (!tovreg::CRegFileReader::Parse(strBytes, doc, strError)) return 0;
  std::string strWritten;
  if (!tovreg::CRegFileWriter::Write(doc, strWritten, strError)) return 0;  // e.g. a name with a line break

  tovreg::RegDocument again;
  if (!tovreg::CRegFileReader::Parse(strWritten, again, strError)) std::abort();  // the writer's own file is refused
  std::string strRewritten;
  if (!tovreg::CRegFileWriter::Write(again, strRewritten, strError) || strRewritten != strWritten) std::abort();
  return 0;
}
