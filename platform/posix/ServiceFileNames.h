// The names of a service's files on this system. The agent knows its
// services by their Windows names ("KavelDCB"); the installed service may
// carry another name (the Linux edition's DCB service is kavel-dcbd, its
// unit kavel-dcbd.service with kaveldcb.service as an alias), while a
// service that has no name of its own here (the testbed's) goes by the
// Windows name in lower case.
#pragma once

#include <string>
#include <vector>

namespace tov::platform {

// The base names of the service's init script and systemd unit, in the order
// they are tried: the installed name first, then the lower-case name.
// strLower: the service's name in lower case.
std::vector<std::string> ServiceFileNames(const std::string& strLower);

}  // namespace tov::platform
