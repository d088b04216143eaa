/*
 * Turns the records of one agent snapshot into Prometheus text and delivers it to the reporter's
 * output stream or to a file. The constructor declares the metric families in m_text, AddSnapshot
 * and AddScrape then add samples to them, and Emit sends out what Text renders, so whatever is to
 * appear must be added before Emit is called. Samples find their family by the metric name alone,
 * which ties the strings in Declare to those in the Add calls. AddSnapshot also fills
 * m_vecAdapterWWPNs, which AdapterLabels needs to label adapter, VLAN and statistics samples
 * alike.
 */
#include "tools/fcoeagent/MetricsView.h"

#include <map>
#include <optional>
#include <sstream>

#include "tools/fcoeagent/AtomicFile.h"
#include "tools/fcoeagent/RecordView.h"

using Type = PrometheusText::Type;
using Labels = PrometheusText::Labels;

namespace {

// All 64 bits set, the value in a statistics record that marks a counter the adapter does not
// keep. AddStatistics drops such records.
constexpr unsigned long long kNotCounted = ~0ULL;
// Compared as text, so it has to keep the colon-separated form in which the records write a WWN.
constexpr const char* kZeroWWN = "00:00:00:00:00:00:00:00";

struct CounterName {
  // Matched against dwStatisticId in AddStatistics. One row of kCounters both declares the family
  // and routes its samples, so a new counter needs nothing but a new row.
  unsigned long ulId;  // text id of the counter's label in the statistics records
  const char* pszName;
  const char* pszHelp;
};

// The SNIA port statistics and the two FCoE counters, by label id.
const CounterName kCounters[] = {
    {1180, "fcoeagent_adapter_seconds_since_last_reset_total", "Seconds since the port's counters were last reset."},
    {1181, "fcoeagent_adapter_tx_frames_total", "Frames transmitted by the adapter's port."},
    {1182, "fcoeagent_adapter_tx_words_total", "Words transmitted by the adapter's port."},
    {1183, "fcoeagent_adapter_rx_frames_total", "Frames received by the adapter's port."},
    {1184, "fcoeagent_adapter_rx_words_total", "Words received by the adapter's port."},
    {1185, "fcoeagent_adapter_lip_total", "Loop initialisation primitives (LIP) seen."},
    {1186, "fcoeagent_adapter_nos_total", "Not-operational sequences (NOS) seen."},
    {1187, "fcoeagent_adapter_error_frames_total", "Frames received with errors."},
    {1188, "fcoeagent_adapter_dumped_frames_total", "Frames dumped by the adapter."},
    {1189, "fcoeagent_adapter_link_failures_total", "Link failures."},
    {1190, "fcoeagent_adapter_loss_of_sync_total", "Losses of synchronisation."},
    {1191, "fcoeagent_adapter_loss_of_signal_total", "Losses of signal."},
    {1192, "fcoeagent_adapter_primitive_sequence_protocol_errors_total", "Primitive sequence protocol errors."},
    {1193, "fcoeagent_adapter_invalid_tx_words_total", "Invalid transmission words received."},
    {1194, "fcoeagent_adapter_invalid_crc_total", "Frames received with an invalid CRC."},
    {1195, "fcoeagent_adapter_fcoe_rx_frames_dropped_total", "Received FCoE frames the adapter dropped."},
    {1196, "fcoeagent_adapter_fip_keepalive_tx_frames_total", "FIP keep-alive frames sent."},
};

// The speeds the agent names, by text id, in bytes per second.
const std::pair<unsigned int, unsigned long long> kSpeeds[] = {
    {1117, 125000000ULL}, {1113, 250000000ULL}, {1122, 500000000ULL}, {1123, 1250000000ULL}};

// What a link status text says of DCB and of PFC for FCoE's priority; an
// empty value where it says nothing (the link is down, the DCB service did
// not answer, negotiation is not done, the peer's state is unknown).
struct DcbState {
  unsigned int uTextId;
  std::optional<unsigned long long> dcbEnabled;
  std::optional<unsigned long long> pfcEnabled;
};
// A status missing here, link down (1167) among them, produces neither gauge. For example, 1173
// writes 0 for both, while 1170 writes 1 for DCB and no PFC sample at all.
const DcbState kDcbStates[] = {
    {1166, 1, 1}, {1170, 1, {}}, {1171, 1, {}}, {1172, 1, 0}, {1173, 0, 0}, {1174, 1, 0},
    {1175, 1, 0}, {1176, 1, 0},  {1177, 1, 0},  {1178, 1, 0}, {1179, 1, 0},
};
constexpr unsigned int kTextLinkDown = 1167;

// The records carry link status and speed as finished text without an id. The id is therefore
// loaded as text and the two are compared whole, which matches only while both come from the same
// string resources.
bool IsText(const CTovString& str, unsigned int uId) {
  CTovString strText;
  strText.LoadCommonResString(uId);
  return str == strText;
}

// Types 0 and 1 count as physical, 2 and above as virtual.
bool IsVirtual(const TOV_FCOE_PORT& port) { return port.dwPortType >= 2; }

// A port has logged in when it has an FC address and names the fabric it
// logged in to; type 1 is a physical port without a fabric.
bool LoggedIn(const TOV_FCOE_PORT& port) {
  // A fabric name can be absent in two ways, as an empty string or as all zeros, and both mean no
  // login. The address must be nonzero as well, so a fabric name alone is not enough.
  const std::string strFabric = ToUtf8(port.strFabricWWN);
  return port.dwPortType != 1 && port.dwValueA != 0 && !strFabric.empty() && strFabric != kZeroWWN;
}

// The device's name without the folder, as the kernel and the node
// exporter's disk metrics name it ("sda").
std::string DeviceName(const CTovString& strDevice) {
  // rfind with position 0 tests for the prefix only at the start. "/dev/sda" becomes "sda", and a
  // name without the prefix is returned unchanged.
  std::string str = ToUtf8(strDevice);
  return str.rfind("/dev/", 0) == 0 ? str.substr(5) : str;
}

void Declare(PrometheusText& text) {
  text.Declare("fcoeagent_adapter_info", Type::kGauge,
               "FCoE adapter: 1, with its node WWN, model and the agent's link-status text as labels.");
  text.Declare("fcoeagent_adapter_up", Type::kGauge,
               "1 when the adapter's FCoE port is online, 0 when its link is down.");
  text.Declare("fcoeagent_adapter_speed_bytes", Type::kGauge, "Speed of the adapter's port in bytes per second.");
  text.Declare("fcoeagent_adapter_dcb_enabled", Type::kGauge, "1 when DCB is enabled on the adapter's link.");
  text.Declare("fcoeagent_adapter_pfc_fcoe_enabled", Type::kGauge,
               "1 when priority flow control is on for the FCoE priority, 0 when it is not.");
  text.Declare("fcoeagent_adapter_fabrics", Type::kGauge, "Fabrics the adapter reaches.");
  text.Declare("fcoeagent_adapter_ports", Type::kGauge, "Ports of the adapter, physical and virtual.");
  text.Declare("fcoeagent_adapter_targets", Type::kGauge, "Targets the adapter sees, counted once per local port.");
  text.Declare("fcoeagent_adapter_luns", Type::kGauge, "LUNs the adapter sees, counted once per local port.");
  text.Declare("fcoeagent_vlan_active", Type::kGauge, "1 when the FCoE VLAN is active, 0 when it is not.");
  text.Declare("fcoeagent_port_logged_in", Type::kGauge, "1 when the port has logged in to its fabric.");
  text.Declare("fcoeagent_port_fc_id", Type::kGauge, "FC address of the port (0 before a login).");
  text.Declare("fcoeagent_target_present", Type::kGauge, "1 for each target seen through a local port.");
  text.Declare("fcoeagent_lun_present", Type::kGauge, "1 for each LUN seen through a local port.");
  text.Declare("fcoeagent_lun_capacity_bytes", Type::kGauge, "Capacity of the LUN in bytes.");
  text.Declare("fcoeagent_lun_block_size_bytes", Type::kGauge, "Logical block size of the LUN in bytes.");
  for (const CounterName& counter : kCounters) text.Declare(counter.pszName, Type::kCounter, counter.pszHelp);
  text.Declare("fcoeagent_scrape_success", Type::kGauge, "1 when the last walk of the agent read everything.");
  text.Declare("fcoeagent_scrape_duration_seconds", Type::kGauge, "How long the last walk of the agent took.");
}

}  // namespace

MetricsView::MetricsView() { Declare(m_text); }

// A linear search by name in which the first match wins. An adapter that is not in the list still
// gets a wwpn label, left empty, so that the samples of a family keep the same set of label names.
Labels MetricsView::AdapterLabels(const CTovString& strAdapter) const {
  const std::string strName = ToUtf8(strAdapter);
  for (const auto& [strKnown, strWWPN] : m_vecAdapterWWPNs) {
    if (strKnown == strName) return {{"adapter", strName}, {"wwpn", strWWPN}};
  }
  return {{"adapter", strName}, {"wwpn", ""}};
}

void MetricsView::AddSnapshot(const AgentSnapshot& snapshot) {
  // This has to run before the Add steps below, because AddAdapters, AddVlans and AddStatistics
  // look up the WWPN through AdapterLabels. The list is appended to and never cleared, so a view
  // is meant for one snapshot.
  for (const TOV_FCOE_HBA& hba : snapshot.vecHBAs) {
    m_vecAdapterWWPNs.emplace_back(ToUtf8(hba.strAdapterName), ToUtf8(hba.strPortWWN));
  }
  AddAdapters(snapshot);
  AddPorts(snapshot);
  AddTargetsAndLuns(snapshot);
  AddVlans(snapshot);
  AddStatistics(snapshot);
}

void MetricsView::AddAdapters(const AgentSnapshot& snapshot) {
  for (const TOV_FCOE_HBA& hba : snapshot.vecHBAs) {
    const Labels labels = AdapterLabels(hba.strAdapterName);
    Labels info = labels;
    // The descriptive texts go on the info metric alone. Prometheus treats each label combination
    // as its own series, so a changed link status starts a new info series and leaves those of the
    // numeric gauges unbroken.
    info.insert(info.end(), {{"node_wwn", ToUtf8(hba.strNodeWWN)},
                             {"model", ToUtf8(hba.strModel)},
                             {"link_status", ToUtf8(hba.strLinkStatus)}});
    m_text.Add("fcoeagent_adapter_info", info, 1ULL);
    // Only the link-down text gives 0. The other statuses, such as those about DCB in kDcbStates,
    // give 1.
    m_text.Add("fcoeagent_adapter_up", labels, IsText(hba.strLinkStatus, kTextLinkDown) ? 0ULL : 1ULL);
    // A speed text that matches no entry leaves the gauge out instead of reporting 0. Text 1123,
    // for instance, gives 1250000000 bytes, which is 10 Gbit per second.
    for (const auto& [uTextId, ullBytes] : kSpeeds) {
      if (IsText(hba.strPortSpeed, uTextId)) m_text.Add("fcoeagent_adapter_speed_bytes", labels, ullBytes);
    }
    for (const DcbState& state : kDcbStates) {
      if (!IsText(hba.strLinkStatus, state.uTextId)) continue;
      // The test asks whether the optional holds a value, not whether the value is nonzero, so a
      // known 0 is still written.
      if (state.dcbEnabled) m_text.Add("fcoeagent_adapter_dcb_enabled", labels, *state.dcbEnabled);
      if (state.pfcEnabled) m_text.Add("fcoeagent_adapter_pfc_fcoe_enabled", labels, *state.pfcEnabled);
    }
    // Counts the records that belong to this adapter by name and satisfy keep. A result of 0 is
    // written too, so an adapter without targets shows 0 and does not vanish from the metric.
    const auto count = [&hba](const auto& vecRecords, auto keep) {
      unsigned long long ullCount = 0;
      // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
      for (const auto& record : vecRecords) ullCount += record.strAdapterName == hba.strAdapterName && keep(record);
      return ullCount;
    };
    const auto all = [](const auto&) { return true; };
    m_text.Add("fcoeagent_adapter_fabrics", labels, count(snapshot.vecFabrics, all));
    // The two samples of the ports family differ only in the type label. IsVirtual splits the
    // ports without overlap, so their sum is the adapter's total.
    Labels physical = labels;
    physical.emplace_back("type", "physical");
    Labels virtualPorts = labels;
    virtualPorts.emplace_back("type", "virtual");
    m_text.Add("fcoeagent_adapter_ports", physical,
               count(snapshot.vecPorts, [](const auto& p) { return !IsVirtual(p); }));
    m_text.Add("fcoeagent_adapter_ports", virtualPorts, count(snapshot.vecPorts, IsVirtual));
    m_text.Add("fcoeagent_adapter_targets", labels, count(snapshot.vecTargets, all));
    m_text.Add("fcoeagent_adapter_luns", labels, count(snapshot.vecLUNs, all));
  }
}

void MetricsView::AddPorts(const AgentSnapshot& snapshot) {
  for (const TOV_FCOE_PORT& port : snapshot.vecPorts) {
    // These samples are told apart by the port's own WWPN, so the adapter's wwpn label is not
    // used. The labels adapter and port_wwpn have the same names on target and LUN samples, which
    // lets queries join them.
    const Labels labels = {{"adapter", ToUtf8(port.strAdapterName)},
                           {"port_wwpn", ToUtf8(port.strWWN2)},
                           {"type", IsVirtual(port) ? "virtual" : "physical"}};
    m_text.Add("fcoeagent_port_logged_in", labels, LoggedIn(port) ? 1ULL : 0ULL);
    // The FC address is exported as a number: 0x010203 is the value 66051.
    m_text.Add("fcoeagent_port_fc_id", labels, static_cast<unsigned long long>(port.dwValueA));
  }
}

void MetricsView::AddTargetsAndLuns(const AgentSnapshot& snapshot) {
  // One sample per record, so a target seen through two local ports appears twice with different
  // port_wwpn labels. Vendor and product are trimmed because SCSI pads these fields with spaces,
  // which would otherwise end up in the label values.
  for (const TOV_FCOE_TARGET& target : snapshot.vecTargets) {
    m_text.Add("fcoeagent_target_present",
               {{"adapter", ToUtf8(target.strAdapterName)},
                {"port_wwpn", ToUtf8(target.strLocalPortWWN)},
                {"target_wwpn", ToUtf8(target.strPortWWN)},
                {"vendor", Trimmed(ToUtf8(target.strVendorId))},
                {"product", Trimmed(ToUtf8(target.strProductId))}},
               1ULL);
  }
  for (const TOV_FCOE_LUN& lun : snapshot.vecLUNs) {
    const Labels labels = {{"adapter", ToUtf8(lun.strAdapterName)},
                           {"port_wwpn", ToUtf8(lun.strLocalPortWWN)},
                           {"target_wwpn", ToUtf8(lun.strTargetPortWWN)},
                           {"lun", ToUtf8(lun.strLUN)},
                           {"device", DeviceName(lun.strOSDeviceName)}};
    // Written for every LUN, even when its sizes are unknown, so presence does not depend on the
    // two size metrics below.
    m_text.Add("fcoeagent_lun_present", labels, 1ULL);
    // 0 is the record's word for a number the target did not return.
    if (lun.ullCapacity != 0) m_text.Add("fcoeagent_lun_capacity_bytes", labels, lun.ullCapacity);
    // Tested apart from the capacity, so a LUN may report one of the two without the other.
    if (lun.ullBlockSize != 0) m_text.Add("fcoeagent_lun_block_size_bytes", labels, lun.ullBlockSize);
  }
}

void MetricsView::AddVlans(const AgentSnapshot& snapshot) {
  for (const TOV_FCOE_VLAN& vlan : snapshot.vecVLANs) {
    // The vlan label is added to the adapter's labels because one adapter can carry several VLANs.
    // State 1 counts as active and any other state gives 0.
    Labels labels = AdapterLabels(vlan.strAdapterName);
    labels.emplace_back("vlan", std::to_string(vlan.dwVlanId));
    m_text.Add("fcoeagent_vlan_active", labels, vlan.dwVlanState == 1 ? 1ULL : 0ULL);
  }
}

void MetricsView::AddStatistics(const AgentSnapshot& snapshot) {
  for (const TOV_FCOE_STATISTICS& record : snapshot.vecStatistics) {
    // A counter the adapter does not keep has no value: 0 or all ones
    // would both be read as a count.
    if (record.ullValue == kNotCounted) continue;
    // The ids in the table are distinct, so a record yields at most one sample. A statistic whose
    // id is not listed is passed over without a message.
    for (const CounterName& counter : kCounters) {
      if (counter.ulId == record.dwStatisticId) {
        m_text.Add(counter.pszName, AdapterLabels(record.strAdapterName), record.ullValue);
      }
    }
  }
}

// Both samples describe the walk as a whole and so carry no labels. A failed walk is reported as 0
// next to whatever samples were added, which lets a reader tell partial data from complete data.
void MetricsView::AddScrape(bool bOk, double dSeconds) {
  m_text.Add("fcoeagent_scrape_success", {}, bOk ? 1ULL : 0ULL);
  m_text.Add("fcoeagent_scrape_duration_seconds", {}, dSeconds);
}

// Renders everything added so far and changes nothing, so it can be called repeatedly.
std::string MetricsView::Text() const {
  std::ostringstream out;
  m_text.Write(out);
  return out.str();
}

int MetricsView::Emit(const std::string& strOutput, Reporter& reporter) const {
  if (strOutput.empty()) {
    reporter.Out() << Text();
    // The flush comes before the stream is tested, since a failed write to buffered output, such
    // as on a full disk, may only show once the buffer is written out.
    reporter.Out().flush();
    return reporter.Out() ? kExitOk : kExitFailure;
  }
  std::string strError;
  // The text is rendered completely before the file is touched. On failure strError holds the
  // cause, which is passed on in the message, and the exit status tells the caller that no new
  // metrics were delivered.
  if (!AtomicFile::Replace(strOutput, Text(), strError)) {
    reporter.Tell({"metrics-not-written", "the metrics file " + strOutput + " could not be written: " + strError,
                   "check that its folder exists and may be written"},
                  false);
    return kExitFailure;
  }
  return kExitOk;
}
