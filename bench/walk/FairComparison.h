// CFairComparison: the agent's walk beside the fair floor's (FairFloor.h)
// in one process: the check that both give the same records, walks of
// either with their vendor calls counted, and the table of the calls the
// agent makes beyond the floor's, each extra named by its cause.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "bench/walk/FairFloor.h"
#include "bench/walk/WalkHost.h"

namespace fcoebench {

// Vendor calls by function, summed over the walks counted.
using CallCounts = std::map<std::string, unsigned long long>;

class CFairComparison {
 public:
  // host: loaded (CWalkHost::Load), and kept by the caller.
  explicit CFairComparison(CWalkHost& host) : m_host(host) {}
  CFairComparison(const CFairComparison&) = delete;
  CFairComparison& operator=(const CFairComparison&) = delete;

  // Takes the agent's HBA enumeration (the first walk's objects are made
  // then, if they were not yet) and loads the floor from it.
  bool Load(std::string& strError);

  // One cold walk of each, records kept, compared field by field; the
  // differences (the first 20) go to pOut. True when every record is equal
  // and no call failed.
  bool Check(std::FILE* pOut);

  // One walk, its records freed inside it as a host's are, its vendor
  // calls added to calls (the counters are reset before it and read after
  // it, outside the time). Returns the records of the walk.
  size_t AgentWalk(CallCounts& calls);
  size_t FloorWalk(CallCounts& calls);

  // The vendor calls per walk of both and what the agent makes beyond the
  // floor, by function and cause; also appended, tab-separated (label,
  // function, agent, floor, extra, cause), to pRows when given.
  void PrintCalls(const CallCounts& agent, double dAgentWalks, const CallCounts& floor, double dFloorWalks,
                  const std::string& strLabel, std::FILE* pOut, std::FILE* pRows) const;

  // Records of the last checked floor walk, by kind.
  size_t Adapters() const { return m_nAdapters; }
  size_t LUNs() const { return m_nLUNs; }

 private:
  void AddCounters(CallCounts& calls) const;

  CWalkHost& m_host;
  CFairFloor m_floor;
  size_t m_nFabrics = 0;
  size_t m_nAdapters = 0;
  size_t m_nLUNs = 0;
};

}  // namespace fcoebench
