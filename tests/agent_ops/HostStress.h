// Several host threads enumerating while another changes the adapter's
// virtual ports: the concurrency run of the test host.
#pragma once

#include <string>
#include <vector>

#include "FcoeAgent/FcoeAgentIntf.h"

namespace fcoetest {

template <typename Record>
using EnumerateFn = bool (CTovFcoeAgentIntf::*)(const CTovString&, std::vector<Record>&, TOV_LOCK_INFO*);

// Text id of the word that asks CreateVPort for a generated WWPN.
constexpr unsigned int kTextGenerateWWPN = 1153;

// Takes a baseline of every record kind for every adapter first, single
// threaded; then nThreads threads enumerate every kind nRounds times and
// count the records that match no baseline record ("torn"; a virtual port
// the creator thread made counts only when it is malformed), while one more
// thread creates a virtual port with a generated WWPN on strAdapter and
// deletes it again, nRounds times. Returns the summary line; when a record
// was torn, a second line "torn RECORD" follows.
std::string RunStress(CTovFcoeAgentIntf& agent, const TOV_LOCK_INFO& lockInfo, int nThreads, int nRounds,
                      const CTovString& strAdapter);

}  // namespace fcoetest
