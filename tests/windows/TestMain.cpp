// The main function of the Windows test programs that start helper
// processes of themselves (ChildProcess.h).
#include <gtest/gtest.h>

#include "tests/windows/ChildProcess.h"

int main(int argc, char** argv) {
  int nExit = 0;
  if (wintest::RunChildRole(nExit)) return nExit;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
