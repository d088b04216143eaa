// The forms a WWN is written in on Linux: as the kernel's sysfs and lsscsi
// print it (0x2000001b21aabbcc), as 16 bare hexadecimal digits, or as eight
// colon-separated pairs (20:00:00:1B:21:AA:BB:CC), in either case.
#pragma once

#include <optional>
#include <string>

class WwnText {
 public:
  // The WWN in the agent's form, eight upper-case pairs separated by colons;
  // empty when the text is none of the forms.
  static std::optional<std::string> Normalised(const std::string& strText);
  // The forms accepted, for messages and help.
  static const char* Forms();
};
