/*
 * Turns successive batches of statistics records into per-adapter counters with their change since
 * the batch before, and renders the latest batch as a table or as JSON. Add fills m_vecCurrent for
 * the two output methods and keeps the raw values in m_mapPrevious for the next call. PrintTable
 * picks the counters listed in kTableCounters, while Json gives all of them. Before the first Add
 * there is no adapter to show.
 */
#include "tools/fcoeagent/StatsSampler.h"

#include "tools/fcoeagent/RecordView.h"

using nlohmann::ordered_json;

namespace {

// All bits set marks a record without a count; Add turns it into an empty value, so it never
// enters a subtraction.
constexpr unsigned long long kNotCounted = ~0ULL;

// The counters a table row shows: the label ids of the statistics records.
const Column kTableCounters[] = {
    {"Tx frames", "1181"},    {"Rx frames", "1183"},     {"Tx words", "1182"},    {"Rx words", "1184"},
    {"Error frames", "1187"}, {"Link failures", "1189"}, {"Invalid CRC", "1194"}, {"FCoE frames dropped", "1195"},
};

ordered_json OrNull(const std::optional<unsigned long long>& value) {
  return value ? ordered_json(*value) : ordered_json();
}

}  // namespace

void StatsSampler::Add(const std::vector<TOV_FCOE_STATISTICS>& vecRecords) {
  ++m_nSample;
  std::map<std::string, std::map<unsigned long, unsigned long long>> mapNow;
  m_vecCurrent.clear();
  for (const TOV_FCOE_STATISTICS& record : vecRecords) {
    const std::string strAdapter = ToUtf8(record.strAdapterName);
    // Just the last group is compared, so the records of one adapter must be adjacent: the order
    // A, B, A gives three groups, two of them for A.
    if (m_vecCurrent.empty() || m_vecCurrent.back().strAdapter != strAdapter) {
      m_vecCurrent.push_back({strAdapter, {}});
    }
    Counter counter{record.dwStatisticId, ToUtf8(record.strName), std::nullopt, std::nullopt};
    if (record.ullValue != kNotCounted) {
      counter.value = record.ullValue;
      // An uncounted value leaves no baseline: after 100, not counted, 150 the third sample has no
      // delta.
      mapNow[strAdapter][record.dwStatisticId] = record.ullValue;
      const auto itAdapter = m_mapPrevious.find(strAdapter);
      if (itAdapter != m_mapPrevious.end()) {
        const auto itValue = itAdapter->second.find(record.dwStatisticId);
        // A counter that went down was reset: its change is not known.
        if (itValue != itAdapter->second.end() && record.ullValue >= itValue->second) {
          // 100 followed by 130 gives 30, and an unchanged counter gives 0. The comparison above
          // keeps the unsigned subtraction from wrapping.
          counter.delta = record.ullValue - itValue->second;
        }
      }
    }
    m_vecCurrent.back().vecCounters.push_back(counter);
  }
  // Replaced after the loop, because the lookups above need the old values. An adapter absent from
  // this batch loses its baseline.
  m_mapPrevious = std::move(mapNow);
}

void StatsSampler::PrintTable(std::ostream& out) const {
  std::vector<std::string> vecHeadings{"Sample", "Adapter"};
  for (const Column& column : kTableCounters) {
    vecHeadings.emplace_back(column.pszHeading);
  }
  TablePrinter table(vecHeadings);
  for (const AdapterSample& sample : m_vecCurrent) {
    std::vector<std::string> vecCells{std::to_string(m_nSample), sample.strAdapter};
    for (const Column& column : kTableCounters) {
      std::string strCell;
      for (const Counter& counter : sample.vecCounters) {
        // The column holds the id as text, so the number is converted to compare. A counter
        // without a record leaves the cell empty, an uncounted one shows "-", and 130 after 100
        // shows "130 (+30)".
        if (std::to_string(counter.counterId) != column.pszField) {
          continue;
        }
        strCell = counter.value ? std::to_string(*counter.value) : "-";
        if (counter.delta) {
          strCell += " (+" + std::to_string(*counter.delta) + ")";
        }
      }
      vecCells.push_back(strCell);
    }
    table.AddRow(std::move(vecCells));
  }
  table.Print(out);
}

std::vector<ordered_json> StatsSampler::Json() const {
  std::vector<ordered_json> vecOut;
  for (const AdapterSample& sample : m_vecCurrent) {
    ordered_json counters = ordered_json::array();
    for (const Counter& counter : sample.vecCounters) {
      counters.push_back({{"counterId", counter.counterId},
                          {"counter", counter.strName},
                          {"value", OrNull(counter.value)},
                          {"delta", OrNull(counter.delta)}});
    }
    vecOut.push_back({{"sample", m_nSample}, {"adapter", sample.strAdapter}, {"counters", counters}});
  }
  return vecOut;
}
