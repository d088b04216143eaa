// An agent process at the end of an apply: runs ApplyDone_UnloadDevice once
// and exits with 0 when it reported success. It begins when its standard
// input ends, so that processes started one after the other make the call
// at the same moment. Argument: the name of its trace file (in the folder
// the key store names for traces).
#include <unistd.h>

#include <string>

#include "Common/Src/TovNetAgentPvt.h"
#include "FcoeAgent/TovDebug.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string strTrace = argv[1];
  if (g_TovDebug.Configure(L"PROBE", std::wstring(strTrace.begin(), strTrace.end()).c_str(), 3, 0, 0, L"") != 0) {
    return 3;
  }
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) > 0) {
  }
  CTovNetAgentPvt pvt;
  bool bReboot = false;
  return pvt.ApplyDone_UnloadDevice(&bReboot).ulErrCode == 0 ? 0 : 1;
}
