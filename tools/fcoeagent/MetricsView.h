// What `fcoeagent metrics` reports: one walk of the agent as Prometheus
// metric families (docs/fcoeagent.md lists them), plus the walk's own
// success and duration, which are there even when nothing could be read.
#pragma once

#include <string>

#include "tools/fcoeagent/PrometheusText.h"
#include "tools/fcoeagent/Reporter.h"
#include "tools/fcoeagent/TreeView.h"

class MetricsView {
 public:
  MetricsView();

  // The adapters, ports, targets, LUNs, VLANs and counters of a walk.
  void AddSnapshot(const AgentSnapshot& snapshot);
  // fcoeagent_scrape_success and fcoeagent_scrape_duration_seconds.
  void AddScrape(bool bOk, double dSeconds);
  std::string Text() const;

  // Writes the text to strOutput, replacing the file in one step (a reader
  // sees the old file or the new one, never a part), or to the reporter's
  // standard output when strOutput is empty. Returns kExitOk, or
  // kExitFailure after telling why the file could not be written.
  int Emit(const std::string& strOutput, Reporter& reporter) const;

 private:
  void AddAdapters(const AgentSnapshot& snapshot);
  void AddPorts(const AgentSnapshot& snapshot);
  void AddTargetsAndLuns(const AgentSnapshot& snapshot);
  void AddVlans(const AgentSnapshot& snapshot);
  void AddStatistics(const AgentSnapshot& snapshot);
  // The labels adapter and wwpn of the adapter named in a record.
  PrometheusText::Labels AdapterLabels(const CTovString& strAdapter) const;

  PrometheusText m_text;
  std::vector<std::pair<std::string, std::string>> m_vecAdapterWWPNs;  // adapter name -> port WWN
};
