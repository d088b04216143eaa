// Text forms of the records the agent hands to its host, for the test host's
// output: Key names a record in one short line, Describe holds every field,
// so two descriptions are equal exactly when the records are.
#pragma once

#include <string>

#include "FcoeAgent/TovFcoeRecords.h"

namespace fcoetest {

// UTF-8 of a text that tests compare; characters above 0x7F become '?'.
std::string Narrow(const CTovString& str);

std::string Key(const TOV_FCOE_HBA& record);
std::string Key(const TOV_FCOE_FABRIC& record);
std::string Key(const TOV_FCOE_PORT& record);
std::string Key(const TOV_FCOE_TARGET& record);
std::string Key(const TOV_FCOE_LUN& record);
std::string Key(const TOV_FCOE_VLAN& record);
std::string Key(const TOV_FCOE_STATISTICS& record);

std::string Describe(const TOV_FCOE_HBA& record);
std::string Describe(const TOV_FCOE_FABRIC& record);
std::string Describe(const TOV_FCOE_PORT& record);
std::string Describe(const TOV_FCOE_TARGET& record);
std::string Describe(const TOV_FCOE_LUN& record);
std::string Describe(const TOV_FCOE_VLAN& record);
std::string Describe(const TOV_FCOE_STATISTICS& record);

// "20:00:00:1B:21:AA:BB:CC": eight upper-case hexadecimal pairs.
bool IsWwnText(const std::string& strText);

}  // namespace fcoetest
