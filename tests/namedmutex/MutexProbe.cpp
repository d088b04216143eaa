// Run as the user whose mutex folder is tried: prints that folder, whether
// the mutex Global\Probe opens, and what the read-only look that fcoeagent
// takes at it says is wrong ("-" when nothing), one a line.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/NamedMutex.h"
#include "platform/posix/MutexObject.h"

int main() {
  const std::wstring strName = L"Global\\Probe";
  const std::string strFolder = tov::platform::MutexObjectFolder();
  const bool bOpened = tov::platform::OpenNamedMutex(strName) != nullptr;
  std::string strProblem;
  const int fd = tov::platform::OpenMutexObject(strFolder, tov::platform::MutexObjectFile(strName), false, strProblem);
  if (fd >= 0) close(fd);
  std::printf("%s\n%s\n%s\n", strFolder.c_str(), bOpened ? "opened" : "refused",
              strProblem.empty() ? "-" : strProblem.c_str());
  return 0;
}
