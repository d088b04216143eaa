// The event loop of a DCB service: owns com.kavel.KavelDCB on a bus, serves
// the IoControl object until SIGTERM or SIGINT, and tells systemd (Type=
// notify) and an optional pid file when it is ready.
#pragma once

#include <string>

#include "linux/kaveldcbd/DcbAnswerSource.h"

namespace kaveldcb {

struct DcbServiceOptions {
  std::string strProgram;  // name in messages ("kaveldcbd")
  std::string strAddress;  // the bus; empty: the system bus
  std::string strPidFile;  // written once the name is owned; empty: none
};

class DcbBusService {
 public:
  // Runs until a signal ends it (0) or the bus goes away; 1 when the
  // service could not start (no bus, the name owned by another instance or
  // refused by the bus's policy). Messages go to standard error.
  static int Run(const DcbServiceOptions& options, DcbAnswerSource& source);
};

}  // namespace kaveldcb
