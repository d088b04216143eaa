// A file replaced in one step: the text goes into a new temporary file in
// the same folder, which is then renamed over the file. A reader (the node
// exporter's textfile collector) sees the old file or the new one, never a
// part of either.
#pragma once

#include <string>

class AtomicFile {
 public:
  // Replaces strPath with strText. On failure the file is as it was, no
  // temporary file is left and strError says why.
  static bool Replace(const std::string& strPath, const std::string& strText, std::string& strError);
};
