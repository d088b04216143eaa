/*
 * Runs one text step against the agent and reports what came back on standard output. Run takes
 * the name before the first colon, lets Fields split off the arguments and calls the matching
 * helper, which calls the agent and prints a line that starts with the step's name. The caller's
 * lock info goes along with the calls. Vectors filled by enum steps stay in the object between
 * steps, while describe steps start from an empty one.
 */
#include "tests/agent_ops/HostOperations.h"

#include <cstdio>
#include <cstdlib>

#include "tests/agent_ops/HostStress.h"
#include "tests/agent_ops/RecordText.h"
#include "tests/support/Wide.h"

namespace fcoetest {
namespace {

// Standard output to a pipe is buffered in blocks, so without the flush a process reading the
// other end would see a line only when the buffer fills or the host exits.
void Say(const std::string& strLine) {
  std::printf("%s\n", strLine.c_str());
  std::fflush(stdout);
}

CTovString Wide(const std::string& str) { return CTovString(testsupport::Wide(str).c_str()); }

// The step's fields; the nFields-th field takes the rest of the step.
std::vector<std::string> Fields(const std::string& strStep, size_t nFields) {
  std::vector<std::string> vecFields;
  size_t nStart = 0;
  // Stops one field short of nFields so that later colons stay in the last field:
  // "deletevport:eth2:20:02:00" with 3 gives "deletevport", "eth2" and "20:02:00".
  while (vecFields.size() + 1 < nFields) {
    const size_t nColon = strStep.find(':', nStart);
    if (nColon == std::string::npos) break;
    vecFields.push_back(strStep.substr(nStart, nColon - nStart));
    nStart = nColon + 1;
  }
  // Runs even when nothing is left, so "createvport:" with 3 gives two fields, the second empty.
  // The result has at least one field and is shorter than nFields when colons are missing; callers
  // check the size for that.
  vecFields.push_back(strStep.substr(nStart));
  return vecFields;
}

std::string Ok(bool b) { return b ? "1" : "0"; }

// Puts a space before each id, for example " 370000cc", and returns nothing for an empty vector,
// so callers append the result without a separator of their own.
std::string MessageIds(const std::vector<TOV_MESSAGE>& vecMessages) {
  std::string str;
  for (const TOV_MESSAGE& message : vecMessages) {
    // A space, at most eight hexadecimal digits and the terminating zero take 10 of the 16
    // characters.
    char szId[16];
    std::snprintf(szId, sizeof szId, " %x", static_cast<unsigned int>(message.dwMessageId));
    str += szId;
  }
  return str;
}

template <typename Record>
void EnumerateInto(CTovFcoeAgentIntf& agent, EnumerateFn<Record> pfn, const std::string& strKind,
                   const CTovString& strAdapter, std::vector<Record>& vecRecords, TOV_LOCK_INFO& lockInfo) {
  // The vector is passed with whatever earlier steps left in it. Size and records are printed from
  // its state after the call, also when the call failed, so a repeated enum step shows how the
  // agent treats a vector that is already filled.
  const bool bOk = (agent.*pfn)(strAdapter, vecRecords, &lockInfo);
  Say("enum " + strKind + " " + Ok(bOk) + " " + std::to_string(vecRecords.size()));
  for (const Record& record : vecRecords) Say(Key(record));
}

// Enumerates into a vector of its own and prints every field of each record.
template <typename Record>
void DescribeInto(CTovFcoeAgentIntf& agent, EnumerateFn<Record> pfn, const std::string& strKind,
                  const CTovString& strAdapter, TOV_LOCK_INFO& lockInfo) {
  // Empty at the start of each call, so the printed records come from this call alone and the
  // vectors kept for enum are not touched.
  std::vector<Record> vecRecords;
  const bool bOk = (agent.*pfn)(strAdapter, vecRecords, &lockInfo);
  Say("describe " + strKind + " " + Ok(bOk) + " " + std::to_string(vecRecords.size()));
  for (const Record& record : vecRecords) Say(Describe(record));
}

}  // namespace

bool HostOperations::Run(CTovFcoeAgentIntf& agent, const std::string& strStep) {
  // Without a colon find returns npos, and substr then takes the whole step as the name.
  const std::string strName = strStep.substr(0, strStep.find(':'));
  if (strName == "enum") {
    std::vector<std::string> vecFields = Fields(strStep, 3);
    // "enum:ports" has only two fields; the missing adapter is passed as an empty name.
    return Enumerate(agent, vecFields[1], Wide(vecFields.size() > 2 ? vecFields[2] : ""));
  }
  if (strName == "describe") {
    std::vector<std::string> vecFields = Fields(strStep, 3);
    return DescribeAll(agent, vecFields[1], Wide(vecFields.size() > 2 ? vecFields[2] : ""));
  }
  if (strName == "createvport") {
    std::vector<std::string> vecFields = Fields(strStep, 3);
    // A missing WWPN and an empty one are treated alike: both reach CreateVPort as empty text,
    // which it turns into a request to generate one.
    CreateVPort(agent, Wide(vecFields[1]), vecFields.size() > 2 ? vecFields[2] : "");
    return true;
  }
  if (strName == "deletevport") {
    std::vector<std::string> vecFields = Fields(strStep, 3);
    // Deleting has no default WWPN, so "deletevport:eth2" is rejected before the agent is called.
    // An empty adapter, as in "deletevport::20:02:00", still counts as a field and goes through to
    // the agent.
    if (vecFields.size() < 3) return false;
    DeleteVPort(agent, Wide(vecFields[1]), vecFields[2]);
    return true;
  }
  if (strName == "genwwpn") {
    CTovString strWWPN;
    CTovString strUnused;
    // The call has a second output text, which is not printed.
    const bool bOk = agent.GenerateVPortWWPN(Wide(Fields(strStep, 2)[1]), strWWPN, strUnused, &m_lockInfo);
    // Printed on failure too; with an empty WWPN the line then ends in a space, "genwwpn 0 ".
    Say("genwwpn " + Ok(bOk) + " " + Narrow(strWWPN));
    return true;
  }
  if (strName == "refresh") {
    Say("refresh " + Ok(agent.RefreshTargets(Wide(Fields(strStep, 2)[1]), &m_lockInfo)));
    return true;
  }
  if (strName == "stress") {
    std::vector<std::string> vecFields = Fields(strStep, 4);
    if (vecFields.size() < 4) return false;
    // In "stress:4:50:eth2" 4 is the number of enumerating threads and 50 the rounds.
    Say(RunStress(agent, m_lockInfo, std::atoi(vecFields[1].c_str()), std::atoi(vecFields[2].c_str()),
                  Wide(vecFields[3])));
    return true;
  }
  return false;
}

// The kind selects both the member function and the vector. Record is deduced from the two, so
// pairing a function with the wrong vector does not compile. An unknown kind returns false before
// the agent is called or a line is printed.
bool HostOperations::Enumerate(CTovFcoeAgentIntf& agent, const std::string& strKind, const CTovString& strAdapter) {
  using A = CTovFcoeAgentIntf;
  if (strKind == "hbas") {
    EnumerateInto(agent, &A::EnumerateHBAs, strKind, strAdapter, m_vecHBA, m_lockInfo);
  } else if (strKind == "fabrics") {
    EnumerateInto(agent, &A::EnumerateFabrics, strKind, strAdapter, m_vecFabric, m_lockInfo);
  } else if (strKind == "ports") {
    EnumerateInto(agent, &A::EnumeratePorts, strKind, strAdapter, m_vecPort, m_lockInfo);
  } else if (strKind == "targets") {
    EnumerateInto(agent, &A::EnumerateTargets, strKind, strAdapter, m_vecTarget, m_lockInfo);
  } else if (strKind == "luns") {
    EnumerateInto(agent, &A::EnumerateLUNs, strKind, strAdapter, m_vecLUN, m_lockInfo);
  } else if (strKind == "vlans") {
    EnumerateInto(agent, &A::EnumerateVLANs, strKind, strAdapter, m_vecVLAN, m_lockInfo);
  } else if (strKind == "stats") {
    EnumerateInto(agent, &A::EnumerateStatistics, strKind, strAdapter, m_vecStatistics, m_lockInfo);
  } else {
    return false;
  }
  return true;
}

// Must accept the same kinds as Enumerate; a new kind needs a branch in both, plus a Key and a
// Describe for its record type.
bool HostOperations::DescribeAll(CTovFcoeAgentIntf& agent, const std::string& strKind, const CTovString& strAdapter) {
  using A = CTovFcoeAgentIntf;
  if (strKind == "hbas") {
    DescribeInto(agent, &A::EnumerateHBAs, strKind, strAdapter, m_lockInfo);
  } else if (strKind == "fabrics") {
    DescribeInto(agent, &A::EnumerateFabrics, strKind, strAdapter, m_lockInfo);
  } else if (strKind == "ports") {
    DescribeInto(agent, &A::EnumeratePorts, strKind, strAdapter, m_lockInfo);
  } else if (strKind == "targets") {
    DescribeInto(agent, &A::EnumerateTargets, strKind, strAdapter, m_lockInfo);
  } else if (strKind == "luns") {
    DescribeInto(agent, &A::EnumerateLUNs, strKind, strAdapter, m_lockInfo);
  } else if (strKind == "vlans") {
    DescribeInto(agent, &A::EnumerateVLANs, strKind, strAdapter, m_lockInfo);
  } else if (strKind == "stats") {
    DescribeInto(agent, &A::EnumerateStatistics, strKind, strAdapter, m_lockInfo);
  } else {
    return false;
  }
  return true;
}

void HostOperations::CreateVPort(CTovFcoeAgentIntf& agent, const CTovString& strAdapter, const std::string& strWWPN) {
  // Carries the request in and the WWPN out, and is printed as the call left it, also after a
  // failure.
  CTovString strInOut;
  if (strWWPN.empty()) {
    strInOut.LoadCommonResString(kTextGenerateWWPN);
  } else {
    strInOut = Wide(strWWPN);
  }
  std::vector<TOV_MESSAGE> vecMessages;
  const bool bOk = agent.CreateVPort(strAdapter, strInOut, vecMessages, &m_lockInfo);
  Say("createvport " + Ok(bOk) + " " + Narrow(strInOut) + MessageIds(vecMessages));
}

void HostOperations::DeleteVPort(CTovFcoeAgentIntf& agent, const CTovString& strAdapter, const std::string& strWWPN) {
  std::vector<TOV_MESSAGE> vecMessages;
  const bool bOk = agent.DeleteVPort(strAdapter, Wide(strWWPN), vecMessages, &m_lockInfo);
  // No space before the ids, since MessageIds brings its own: "deletevport 0 370000cf".
  Say("deletevport " + Ok(bOk) + MessageIds(vecMessages));
}

}  // namespace fcoetest
