// Statistics samples side by side: each counter with its change since the
// previous sample of the same adapter.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FcoeAgent/TovFcoeRecords.h"
#include "tools/fcoeagent/TablePrinter.h"

class StatsSampler {
 public:
  // Takes one sample (the records of one EnumerateStatistics call); the
  // next call compares with it.
  void Add(const std::vector<TOV_FCOE_STATISTICS>& vecRecords);

  // The current sample, numbered from 1: a table with one row per adapter
  // holding the main counters as "value (+delta)".
  void PrintTable(std::ostream& out) const;
  // The current sample as one JSON object per adapter, every counter with
  // its value and delta (null when not counted, or in the first sample).
  std::vector<nlohmann::ordered_json> Json() const;

 private:
  struct Counter {
    unsigned long counterId;
    std::string strName;
    std::optional<unsigned long long> value;  // none: not counted
    std::optional<unsigned long long> delta;  // none: first sample, not counted or reset
  };
  struct AdapterSample {
    std::string strAdapter;
    std::vector<Counter> vecCounters;
  };

  int m_nSample = 0;
  std::vector<AdapterSample> m_vecCurrent;
  std::map<std::string, std::map<unsigned long, unsigned long long>> m_mapPrevious;  // adapter -> id -> value
};
