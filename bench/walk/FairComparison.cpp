/*
 * Runs the agent's walk and the fair floor's over the same adapters and sets their records and
 * vendor calls side by side. Load has to come first, since the floor takes its adapters from the
 * agent's HBA records. Check then compares one walk of each and keeps the counts that PrintCalls
 * needs to split the extra calls by cause. Both counted walks read the one set of vendor counters
 * reached through the host, so they must not overlap.
 */
#include "bench/walk/FairComparison.h"

#include <chrono>
#include <set>
#include <thread>

namespace fcoebench {
namespace {

constexpr auto kColdPause = std::chrono::milliseconds(20);  // twice the agent's cache period
constexpr size_t kShownDifferences = 20;

size_t RecordCount(const WalkRecords& records) {
  return records.vecHBAs.size() + records.vecFabrics.size() + records.vecPorts.size() + records.vecTargets.size() +
         records.vecVLANs.size() + records.vecLUNs.size() + records.vecStatistics.size();
}

}  // namespace

bool CFairComparison::Load(std::string& strError) {
  WalkRecords first;
  m_host.Walk(&first);
  return m_floor.Load(first.vecHBAs, strError);
}

bool CFairComparison::Check(std::FILE* pOut) {
  WalkRecords agent;
  WalkRecords floor;
  // Lets the agent's cached reads from an earlier walk expire, so that this walk goes to the
  // vendor library again.
  std::this_thread::sleep_for(kColdPause);
  const WalkOutcome outcome = m_host.Walk(&agent);
  std::this_thread::sleep_for(kColdPause);
  const unsigned nFloorFailed = m_floor.Walk(floor);
  // Kept even when the check fails. PrintCalls divides the fabrics by the adapters, so Check has
  // to run before it.
  m_nFabrics = floor.vecFabrics.size();
  m_nAdapters = floor.vecHBAs.size();
  m_nLUNs = floor.vecLUNs.size();
  size_t nTotal = 0;
  const std::vector<std::string> vecDifferences = CompareRecords(agent, floor, kShownDifferences, nTotal);
  for (const std::string& strLine : vecDifferences) std::fprintf(pOut, "  agent / fair floor: %s\n", strLine.c_str());
  if (nTotal > vecDifferences.size()) std::fprintf(pOut, "  ... %zu differences in all\n", nTotal);
  if (outcome.nFailedCalls != 0 || nFloorFailed != 0) {
    std::fprintf(pOut, "  failed: %u enumerations of the agent, %u vendor calls of the fair floor\n",
                 outcome.nFailedCalls, nFloorFailed);
  }
  // Equal records are not enough: both walks could miss the same data and still agree, so a failed
  // call on either side fails the check too.
  const bool bEqual = nTotal == 0 && outcome.nFailedCalls == 0 && nFloorFailed == 0;
  std::fprintf(pOut, "check: %zu records (H/F/P/T/V/L/S %zu/%zu/%zu/%zu/%zu/%zu/%zu), %s\n", RecordCount(floor),
               floor.vecHBAs.size(), floor.vecFabrics.size(), floor.vecPorts.size(), floor.vecTargets.size(),
               floor.vecVLANs.size(), floor.vecLUNs.size(), floor.vecStatistics.size(),
               bEqual ? "every record equal" : "RECORDS DIFFER");
  return bEqual;
}

void CFairComparison::AddCounters(CallCounts& calls) const {
  for (const auto& [strFunction, ullCalls] : m_host.VendorCounters()) calls[strFunction] += ullCalls;
}

size_t CFairComparison::AgentWalk(CallCounts& calls) {
  // Drops the calls of earlier walks, which would otherwise be added to calls a second time.
  m_host.ResetVendorCounters();
  const WalkOutcome outcome = m_host.Walk();
  AddCounters(calls);
  size_t nRecords = 0;
  for (size_t n : outcome.anRecords) nRecords += n;
  return nRecords;
}

size_t CFairComparison::FloorWalk(CallCounts& calls) {
  m_host.ResetVendorCounters();
  size_t nRecords = 0;
  {
    WalkRecords records;  // freed inside the walk, as the host's are
    m_floor.Walk(records);
    nRecords = RecordCount(records);
  }
  AddCounters(calls);
  return nRecords;
}

void CFairComparison::PrintCalls(const CallCounts& agent, double dAgentWalks, const CallCounts& floor,
                                 double dFloorWalks, const std::string& strLabel, std::FILE* pOut,
                                 std::FILE* pRows) const {
  std::set<std::string> setFunctions;
  for (const auto& [strFunction, ullCalls] : agent) setFunctions.insert(strFunction);
  for (const auto& [strFunction, ullCalls] : floor) setFunctions.insert(strFunction);
  // The ports of each fabric share one read of the adapter's target list,
  // where the floor reads it once per adapter; whatever else the agent
  // calls more is read again because its 10 ms period expired within the
  // walk.
  const double dFabricsPerAdapter = m_nAdapters != 0 ? static_cast<double>(m_nFabrics) / m_nAdapters : 1.0;
  std::fprintf(pOut, "%-32s %12s %12s %10s  %s\n", "vendor calls per walk", "agent", "fair floor", "extra", "cause");
  for (const std::string& strFunction : setFunctions) {
    // A function one side did not call, or a side with no walks, gives 0, so nothing is divided by
    // zero.
    const auto Per = [&](const CallCounts& calls, double dWalks) {
      const auto it = calls.find(strFunction);
      return it == calls.end() || dWalks <= 0 ? 0.0 : static_cast<double>(it->second) / dWalks;
    };
    const double dAgent = Per(agent, dAgentWalks);
    const double dFloor = Per(floor, dFloorWalks);
    double dExtra = dAgent - dFloor;
    // A split function gets two rows with the same agent and floor figures and different extras,
    // so those two columns must not be summed over the rows.
    const auto Row = [&](double dShownExtra, const char* pszCause) {
      std::fprintf(pOut, "%-32s %12.1f %12.1f %10.1f  %s\n", strFunction.c_str(), dAgent, dFloor, dShownExtra,
                   pszCause);
      if (pRows != nullptr) {
        std::fprintf(pRows, "%s\t%s\t%.1f\t%.1f\t%.1f\t%s\n", strLabel.c_str(), strFunction.c_str(), dAgent, dFloor,
                     dShownExtra, pszCause);
      }
    };
    if (strFunction == "KAVEL_GetTargetList" && dExtra > 0.05) {
      // With 6 fabrics on 4 adapters the ratio is 1.5. If the floor makes 4 calls and the agent 7,
      // the extra is 3: 4 * 0.5 = 2 go to the fabrics' own lists, and the remaining 1 gets the
      // re-read row below.
      const double dOwnLists = std::min(dExtra, dFloor * (dFabricsPerAdapter - 1.0));
      Row(dOwnLists, "each fabric's own target list");
      dExtra -= dOwnLists;
      if (dExtra > 0.05) Row(dExtra, "re-read after its 10 ms period");
    } else if (dExtra > 0.05) {
      Row(dExtra, "re-read after its 10 ms period");
    } else {
      // The table shows one decimal, so a difference within 0.05 either way counts as none and
      // gets a dash.
      Row(dExtra, dExtra < -0.05 ? "fewer than the floor" : "-");
    }
  }
}

}  // namespace fcoebench
