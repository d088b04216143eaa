/*
 * Carries out the tool's commands: it calls the agent interface, turns the returned records into
 * tables, text or JSON, and gives back an exit code. The listing commands share one template,
 * while the tree and the metrics share a walk that gathers a snapshot adapter by adapter. After a
 * failed call the code looks for the cause in the vendor library, in sysfs and in the lock, and
 * reports the most specific one found. Partial results are in many cases still shown, together
 * with the error and a failure code. CheckAdapter may replace the requested name, so it belongs
 * before the command that uses it.
 */
#include "tools/fcoeagent/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>

#include "FcoeAgent/TovFcoeRecords.h"
#include "tools/fcoeagent/MessageText.h"
#include "tools/fcoeagent/MetricsView.h"
#include "tools/fcoeagent/NameMatch.h"
#include "tools/fcoeagent/Progress.h"
#include "tools/fcoeagent/RecordView.h"
#include "tools/fcoeagent/StatsSampler.h"
#include "tools/fcoeagent/SysfsDetails.h"
#include "tools/fcoeagent/TablePrinter.h"
#include "tools/fcoeagent/TreeView.h"

using nlohmann::ordered_json;

namespace {

// What a machine without FCoE lacks, in the order it is set up.
constexpr const char* kSetUpFcoe =
    "load the fcoe module (modprobe fcoe), make the FCoE VLAN device on the Ethernet device (ip link add link eth0 "
    "name eth0.1002 type vlan id 1002), create its FCoE controller (echo eth0.1002 > /sys/bus/fcoe/ctlr_create) and "
    "enable it (echo 1 > /sys/bus/fcoe/devices/ctlr_N/enabled), with DCB on for the FCoE priority (kavel-dcbd)";

// Each column pairs a heading with the key of a record field. ListRecords looks the key up in the
// record's fields, so a key here must match the one the field list uses.
const std::vector<Column> kHbaColumns = {{"Adapter", "adapter"}, {"Model", "model"}, {"Port WWN", "portWWN"},
                                         {"FC ID", "fcIdText"},  {"Speed", "speed"}, {"Link", "link"},
                                         {"PCI location", "pci"}};
const std::vector<Column> kFabricColumns = {{"Adapter", "adapter"},
                                            {"Kind", "kindText"},
                                            {"Name", "name"},
                                            {"Fabric WWN", "fabricWWN1"},
                                            {"Number", "fabricNumber"}};
const std::vector<Column> kPortColumns = {{"Adapter", "adapter"},  {"Fabric", "fabric"}, {"Port WWN", "portWWN"},
                                          {"Node WWN", "nodeWWN"}, {"Type", "typeText"}, {"FC ID", "fcIdText"},
                                          {"State", "state"}};
const std::vector<Column> kTargetColumns = {
    {"Adapter", "adapter"},          {"Local port", "localPortWWN"}, {"Target WWPN", "portWWN"}, {"FC ID", "fcIdText"},
    {"SCSI address", "scsiAddress"}, {"Vendor", "vendor"},           {"Product", "product"},     {"LUNs", "lunCount"}};
const std::vector<Column> kLunColumns = {{"Adapter", "adapter"},
                                         {"Target WWPN", "targetPortWWN"},
                                         {"LUN", "lun"},
                                         {"SCSI address", "scsiAddress"},
                                         {"OS device", "osDevice"},
                                         {"Capacity", "capacity"},
                                         {"Block size", "blockSize"},
                                         {"Product", "product"}};
const std::vector<Column> kVlanColumns = {{"Adapter", "adapter"}, {"VLAN", "id"}, {"Name", "name"}, {"State", "state"}};
const std::vector<Column> kStatisticsColumns = {{"Adapter", "adapter"}, {"Counter", "counter"}, {"Value", "valueText"}};

// A table cell; a SCSI address in brackets, as lsscsi shows it.
std::string CellText(const Fields& fields, const std::string& strField) {
  const std::string strCell = CellOf(fields, strField);
  return strField == "scsiAddress" ? "[" + strCell + "]" : strCell;
}

// An empty wanted WWN means no filter and matches. Otherwise a true CompareI counts as a match,
// which ignores upper and lower case.
bool SameWWN(const CTovString& strRecord, const std::string& strWanted) {
  return strWanted.empty() || strRecord.CompareI(FromUtf8(strWanted));
}

// "/dev/sda" and "sda" name the same device; the record gives the full path.
bool SameDevice(const std::string& strRecord, const std::string& strWanted) {
  if (strWanted.empty()) return true;
  // Searching backwards from position 0 tests for a prefix only. "/dev/sda" loses its 5 leading
  // characters and becomes "sda"; a name without the prefix stays as it is.
  const auto name = [](const std::string& str) { return str.rfind("/dev/", 0) == 0 ? str.substr(5) : str; };
  // A LUN without an OS device does not match once a device is asked for.
  return !strRecord.empty() && name(strRecord) == name(strWanted);
}

// An HBA record the vendor library could not fill has no name or no port
// WWN; all zeros is no WWN either.
bool Readable(const TOV_FCOE_HBA& hba) {
  return !hba.strAdapterName.IsEmpty() && !hba.strPortWWN.IsEmpty() &&
         !(hba.strPortWWN == CTovString(L"00:00:00:00:00:00:00:00"));
}

std::string Joined(const std::vector<std::string>& vecNames) {
  std::string strOut;
  for (const std::string& strName : vecNames) strOut += (strOut.empty() ? "" : ", ") + strName;
  return strOut;
}

}  // namespace

Commands::Commands(CTovFcoeAgentIntf& agent, const SetupCheck& check, Reporter& reporter)
    : m_agent(agent), m_check(check), m_reporter(reporter) {
  // The caller context names this process; the core agent uses it to tell
  // requesters apart.
  m_lockInfo = TOV_LOCK_INFO{static_cast<std::uint32_t>(getpid()), 0u, 0u};
}

// "eth1 (ctlr_1): <reason>; ..."
std::string NotAdaptersText(const std::vector<FcoeDeviceNotAdapter>& vecDevices) {
  std::string strText;
  for (const FcoeDeviceNotAdapter& device : vecDevices) {
    strText +=
        (strText.empty() ? "" : "; ") + device.strDevice + " (" + device.strController + "): " + device.strReason;
  }
  return strText;
}

ordered_json NotAdaptersJson(const std::vector<FcoeDeviceNotAdapter>& vecDevices) {
  ordered_json devices = ordered_json::array();
  for (const FcoeDeviceNotAdapter& device : vecDevices) {
    devices.push_back(
        {{"device", device.strDevice}, {"controller", device.strController}, {"reason", device.strReason}});
  }
  return devices;
}

// Looks for a cause from the most to the least specific: a fault of the vendor library, then
// devices that carry FCoE but are no adapters, then the bare statement that the operation failed.
// Callers test for the code "operation-failed" to see that no better cause was found, so that code
// must stay as it is.
ToolError Commands::FailureOf(const std::string& strWhat) const {
  ToolError error;
  if (m_check.FindVendorFault(error)) {
    return error;
  }
  // The vendor library lists what carries FCoE, the core agent only what is
  // an adapter; a device that is one but not the other fails the agent.
  if (const auto vecDevices = SysfsDetails::FcoeDevicesNotAdapters(); !vecDevices.empty()) {
    return {"fcoe-devices-not-adapters",
            "the agent reported a failure of " + strWhat +
                "; devices carry FCoE that the core agent does not count as adapters: " + NotAdaptersText(vecDevices),
            "FCoE is managed on Ethernet devices with a PCI function; run it on such a device"};
  }
  return {"operation-failed", "the agent reported a failure of " + strWhat, ""};
}

// Called after a change has failed, to see whether missing rights explain it. It returns true and
// fills error only when a refusal is found; otherwise error is left untouched and the caller picks
// another cause. bUnderLock says whether the change needed the core agent's lock, and so whether
// that lock may be to blame.
bool Commands::FindDenial(const std::string& strAdapter, const char* pszFile, bool bUnderLock,
                          const std::string& strWhat, ToolError& error) {
  std::vector<TOV_FCOE_HBA> vecHBAs;
  // The result is not checked: the record is needed just for the port WWN that leads to the kernel
  // file. With no record the file test is skipped and the lock is still considered.
  m_agent.EnumerateHBAs(FromUtf8(strAdapter), vecHBAs, &m_lockInfo);
  std::string strRefused;
  if (const std::string strDenied =
          vecHBAs.empty() ? "" : SysfsDetails::WriteDenied(ToUtf8(vecHBAs[0].strPortWWN), pszFile);
      !strDenied.empty()) {
    strRefused = "the kernel refused this user writing the adapter's " + std::string(pszFile) + " (" + strDenied + ")";
  } else if (bUnderLock && geteuid() != 0 && m_check.LockDenied()) {
    // Root is asked nothing: the lock's file is always open to it, and a
    // second request would wait out another agent's lock once more.
    strRefused = "the core agent's lock file is closed to this user (the core agent answered access denied)";
  }
  if (strRefused.empty()) return false;
  error = {"permission-denied", strWhat + ": permission denied: " + strRefused + "; this change needs root",
           "run it as root (sudo fcoeagent ...)"};
  return true;
}

// With a document the devices become a field of it; with null they go to the error stream, which
// keeps the table on standard output free of remarks. When there are none, nothing is written in
// either form.
void Commands::NoteNotAdapters(ordered_json* pDocument) {
  const auto vecDevices = SysfsDetails::FcoeDevicesNotAdapters();
  if (vecDevices.empty()) return;
  if (pDocument != nullptr) {
    (*pDocument)["notAdapters"] = NotAdaptersJson(vecDevices);
  } else {
    m_reporter.Err() << "fcoeagent: not listed, though they carry FCoE: " << NotAdaptersText(vecDevices) << "\n";
  }
}

// Lists the adapters that can be read. One unreadable record clears bOk but does not drop the
// others, so callers can use a partial list and still know that it is not complete.
Commands::AdapterList Commands::ListAdapters() {
  AdapterList list;
  std::vector<TOV_FCOE_HBA> vecAll;
  list.bOk = m_agent.EnumerateHBAs(CTovString(), vecAll, &m_lockInfo);
  for (const TOV_FCOE_HBA& hba : vecAll) {
    if (!Readable(hba)) {
      list.bOk = false;
      continue;
    }
    // Maps the adapter's information text to its name; VPortResult passes this map to MessageText,
    // so the names are there only after an adapter list has been read.
    m_mapAdapterNames[ToUtf8(hba.strAdapterInfo)] = ToUtf8(hba.strAdapterName);
    list.vecHBAs.push_back(hba);
  }
  return list;
}

// Accepts an adapter name, or replaces it with the adapter below it: given eth0.1002 over the
// adapter eth0, the caller's string becomes eth0. The return is kExitOk when the command may go
// on, otherwise the code of the error already reported.
int Commands::CheckAdapter(std::string& strAdapter) {
  const AdapterList list = ListAdapters();
  std::vector<std::string> vecNames;
  for (const TOV_FCOE_HBA& hba : list.vecHBAs) {
    vecNames.push_back(ToUtf8(hba.strAdapterName));
    // A match is enough even if another adapter could not be read, which is why bOk is looked at
    // only further down.
    if (vecNames.back() == strAdapter) {
      return kExitOk;
    }
  }
  // No name means no restriction. The list has been read all the same, so the adapter names are
  // known for later messages.
  if (strAdapter.empty()) {
    return kExitOk;
  }
  // FCoE often runs on a VLAN device: it names the adapter it runs over.
  if (const std::string strBelow = SysfsDetails::DeviceBelow(strAdapter);
      !strBelow.empty() && std::find(vecNames.begin(), vecNames.end(), strBelow) != vecNames.end()) {
    strAdapter = strBelow;
    return kExitOk;
  }
  // A list with gaps cannot prove that the name is wrong, so the listing failure is reported and
  // not an unknown adapter.
  if (!list.bOk) {
    ToolError error = FailureOf("the adapter list");
    // Only the general error is replaced by one that names the adapter; a specific cause from
    // FailureOf says more and is kept.
    if (error.strCode == "operation-failed") {
      error = {"adapter-list-failed",
               "the agent could not list the FCoE adapters, so " + strAdapter + " cannot be checked", ""};
    }
    return m_reporter.Fail(error);
  }
  const std::string strClosest = ClosestName(strAdapter, vecNames);
  std::string strCause = strAdapter + " is not an FCoE adapter; ";
  strCause +=
      vecNames.empty() ? "there is no FCoE adapter on this machine" : "the FCoE adapters are " + Joined(vecNames);
  if (!strClosest.empty()) {
    strCause += " (did you mean " + strClosest + "?)";
  }
  return m_reporter.Fail(
      {"unknown-adapter", strCause, vecNames.empty() ? kSetUpFcoe : "name one of them with --adapter"}, false);
}

// Lists one kind of record for the command line. The member pointer chooses the enumeration and
// fixes the record type, which in turn selects the FieldsOf overload; keep decides which records
// are shown. A filter that leaves nothing is still a success, since only the enumeration and
// unreadable adapters affect the result.
template <typename Record, typename Keep>
int Commands::ListRecords(bool (CTovFcoeAgentIntf::*pfnEnumerate)(const CTovString&, std::vector<Record>&,
                                                                  TOV_LOCK_INFO*),
                          const std::string& strAdapter, const std::vector<Column>& vecColumns, Keep keep) {
  std::vector<Record> vecAll;
  bool bOk = (m_agent.*pfnEnumerate)(FromUtf8(strAdapter), vecAll, &m_lockInfo);
  // These pointers lead into vecAll, which must therefore not change until the output is done.
  std::vector<const Record*> vecRecords;
  for (const Record& record : vecAll) {
    // Resolved at compile time, because Readable takes HBA records only; for the other types the
    // test is not compiled.
    if constexpr (std::is_same_v<Record, TOV_FCOE_HBA>) {
      if (!Readable(record)) {
        bOk = false;  // an adapter shown without its data would look like an answer
        continue;
      }
    }
    if (keep(record)) vecRecords.push_back(&record);
  }
  ToolError error;
  if (!bOk) {
    // Worked out once and used for both the message and the JSON document, so the two give the
    // same cause.
    error = FailureOf("the enumeration");
    m_reporter.Tell(error, true);
  }
  constexpr bool bAdapters = std::is_same_v<Record, TOV_FCOE_HBA>;
  if (m_reporter.Json()) {
    ordered_json document = {{"ok", bOk}};
    if (!bOk) document["error"] = m_reporter.ErrorJson(error, true);
    if (bAdapters) NoteNotAdapters(&document);
    // The array stays empty in the document. Its elements are supplied as text through the
    // callback, record by record, so a long list need not be built as a second JSON tree first.
    document["records"] = ordered_json::array();
    m_reporter.PrintWithArrayText(document, vecRecords.size(), [&](size_t i) {
      return ToJsonText(FieldsOf(*vecRecords[i]), Reporter::kElementIndent);
    });
  } else if (bOk || !vecRecords.empty()) {
    // This branch is skipped when the enumeration failed and left no records: a table with
    // headings alone would look like an answer of "none".
    std::vector<std::string> vecHeadings;
    for (const Column& column : vecColumns) vecHeadings.emplace_back(column.pszHeading);
    TablePrinter table(vecHeadings);
    for (const Record* pRecord : vecRecords) {
      const Fields fields = FieldsOf(*pRecord);
      std::vector<std::string> vecCells;
      for (const Column& column : vecColumns) vecCells.push_back(CellText(fields, column.pszField));
      table.AddRow(std::move(vecCells));
    }
    table.Print(m_reporter.Out());
    // Left out after a failure, because FailureOf may already have named the same devices.
    if (bAdapters && bOk) NoteNotAdapters(nullptr);
    // The advice on setting up FCoE fits only when no adapter was asked for; with a name, an empty
    // list says nothing about the machine as a whole.
    if (bAdapters && bOk && vecRecords.empty() && strAdapter.empty()) {
      m_reporter.Err() << "fcoeagent: there is no FCoE adapter on this machine\n  what to do: " << kSetUpFcoe << "\n";
    }
  }
  return bOk ? kExitOk : kExitFailure;
}

// Chooses the enumeration, columns and filter that belong to the word. A word it does not know
// gives kExitUsage without any output, so telling the user is left to the caller.
int Commands::List(const std::string& strWhat, const Request& r) {
  const std::string& strAdapter = r.strAdapter;
  const auto all = [](const auto&) { return true; };
  if (strWhat == "hbas") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateHBAs, strAdapter, kHbaColumns, all);
  }
  if (strWhat == "fabrics") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateFabrics, strAdapter, kFabricColumns, all);
  }
  if (strWhat == "ports") {
    // Port types from 2 upwards count as virtual, the same limit that Hba and IsPortOf use; the
    // three have to change together.
    return ListRecords(&CTovFcoeAgentIntf::EnumeratePorts, strAdapter, kPortColumns,
                       [&r](const TOV_FCOE_PORT& port) { return !r.bVirtualOnly || port.dwPortType >= 2; });
  }
  if (strWhat == "targets") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateTargets, strAdapter, kTargetColumns,
                       [&r](const TOV_FCOE_TARGET& target) {
                         // Both conditions must hold, and an omitted one matches by itself: with
                         // only a target given, that target is listed through every local port it
                         // is seen on.
                         return SameWWN(target.strLocalPortWWN, r.strPort) && SameWWN(target.strPortWWN, r.strTarget);
                       });
  }
  if (strWhat == "luns") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateLUNs, strAdapter, kLunColumns, [&r](const TOV_FCOE_LUN& lun) {
      return SameWWN(lun.strLocalPortWWN, r.strPort) && SameWWN(lun.strTargetPortWWN, r.strTarget) &&
             SameDevice(ToUtf8(lun.strOSDeviceName), r.strDevice);
    });
  }
  if (strWhat == "vlans") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateVLANs, strAdapter, kVlanColumns, all);
  }
  if (strWhat == "stats") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateStatistics, strAdapter, kStatisticsColumns, all);
  }
  return kExitUsage;
}

// Shows one adapter with its fabrics, number of virtual ports and kernel details. The HBA record
// is indispensable; a failure to read fabrics or ports still shows the rest, with an error and a
// failure code.
int Commands::Hba(const std::string& strAdapter) {
  const CTovString strName = FromUtf8(strAdapter);
  std::vector<TOV_FCOE_HBA> vecHBAs;
  std::vector<TOV_FCOE_FABRIC> vecFabrics;
  std::vector<TOV_FCOE_PORT> vecPorts;
  bool bOk = m_agent.EnumerateHBAs(strName, vecHBAs, &m_lockInfo) && !vecHBAs.empty() && Readable(vecHBAs[0]);
  // The call stands before "&& bOk" so that it runs even after an earlier failure. With the
  // operands swapped, one failed enumeration would silently skip the next.
  bOk = m_agent.EnumerateFabrics(strName, vecFabrics, &m_lockInfo) && bOk;
  bOk = m_agent.EnumeratePorts(strName, vecPorts, &m_lockInfo) && bOk;
  // Guards the use of vecHBAs[0] below, and ends the command when there is no usable record to
  // show.
  if (vecHBAs.empty() || !Readable(vecHBAs[0])) {
    return m_reporter.Fail(FailureOf("reading the adapter " + strAdapter));
  }
  const TOV_FCOE_HBA& hba = vecHBAs[0];
  ordered_json details = ToJson(FieldsOf(hba));
  ordered_json fabrics = ordered_json::array();
  for (const TOV_FCOE_FABRIC& fabric : vecFabrics) fabrics.push_back(ToJson(FieldsOf(fabric)));
  size_t nVirtual = 0;
  for (const TOV_FCOE_PORT& port : vecPorts) nVirtual += port.dwPortType >= 2 ? 1 : 0;
  details["fabrics"] = fabrics;
  details["virtualPorts"] = nVirtual;
  const SysfsDetails kernel(strAdapter, ToUtf8(hba.strPortWWN));
  ordered_json kernelJson = ordered_json::object();
  for (const SysfsLine& line : kernel.Lines()) {
    // A default-constructed JSON value is null, so a program can tell a detail the kernel did not
    // give from an empty text. The text output prints the line's value in both cases.
    kernelJson[line.strJsonKey] = line.bKnown ? ordered_json(line.strValue) : ordered_json();
  }
  details["kernel"] = kernelJson;
  ToolError error;
  if (!bOk) {
    error = FailureOf("reading the adapter " + strAdapter);
    m_reporter.Tell(error, true);
  }
  if (m_reporter.Json()) {
    ordered_json document = {{"ok", bOk}};
    if (!bOk) document["error"] = m_reporter.ErrorJson(error, true);
    document["adapter"] = details;
    m_reporter.Print(document);
    return bOk ? kExitOk : kExitFailure;
  }
  const Fields f = FieldsOf(hba);
  const std::vector<Column> vecLines = {{"Adapter", "adapter"},
                                        {"Description", "description"},
                                        {"Model", "model"},
                                        {"HBA name", "hbaName"},
                                        {"Adapter information", "adapterInfo"},
                                        {"Port WWN", "portWWN"},
                                        {"Node WWN", "nodeWWN"},
                                        {"FC ID", "fcIdText"},
                                        {"Speed", "speed"},
                                        {"Link status", "link"},
                                        {"PCI location", "pci"}};
  std::ostream& out = m_reporter.Out();
  for (const Column& line : vecLines) {
    const std::string strValue = CellOf(f, line.pszField);
    // Fields without a value are left out of the text, whereas the JSON form is built from the
    // whole field list.
    if (!strValue.empty()) out << line.pszHeading << ": " << strValue << "\n";
  }
  for (const SysfsLine& line : kernel.Lines()) out << line.strKey << ": " << line.strValue << "\n";
  for (const TOV_FCOE_FABRIC& fabric : vecFabrics) {
    const std::string strFabricName = ToUtf8(fabric.strName);
    out << "Fabric: " << ToUtf8(fabric.strKind) << (strFabricName.empty() ? "" : ", " + strFabricName) << ", WWN "
        << ToUtf8(fabric.strFabricWWN1) << "\n";
  }
  out << "Virtual ports: " << nVirtual << "\n";
  return bOk ? kExitOk : kExitFailure;
}

// Fills the snapshot that Show and Metrics use. A given adapter is walked under that name without
// a listing; an empty name stands for the adapters ListAdapters could read. False means that
// something is missing, not that the snapshot is empty.
bool Commands::Walk(const std::string& strAdapter, AgentSnapshot& snapshot, bool bProgress) {
  std::vector<std::string> vecNames{strAdapter};
  bool bOk = true;
  if (strAdapter.empty()) {
    const AdapterList list = ListAdapters();
    bOk = list.bOk;
    vecNames.clear();
    for (const TOV_FCOE_HBA& hba : list.vecHBAs) vecNames.push_back(ToUtf8(hba.strAdapterName));
  }
  // One adapter at a time, so that a long walk can show how far it got.
  Progress progress(bProgress);
  for (size_t i = 0; i < vecNames.size(); ++i) {
    progress.Show("fcoeagent: adapter " + std::to_string(i + 1) + " of " + std::to_string(vecNames.size()) + " (" +
                  vecNames[i] + "), " + std::to_string(snapshot.vecTargets.size()) + " targets so far");
    const CTovString strName = FromUtf8(vecNames[i]);
    // The same vectors are passed for one adapter after another, so the walk relies on the
    // enumerations adding to them and not clearing them. Each call again precedes bOk, so a
    // failure does not stop the remaining reads.
    bOk = m_agent.EnumerateHBAs(strName, snapshot.vecHBAs, &m_lockInfo) && bOk;
    bOk = m_agent.EnumerateFabrics(strName, snapshot.vecFabrics, &m_lockInfo) && bOk;
    bOk = m_agent.EnumeratePorts(strName, snapshot.vecPorts, &m_lockInfo) && bOk;
    bOk = m_agent.EnumerateTargets(strName, snapshot.vecTargets, &m_lockInfo) && bOk;
    bOk = m_agent.EnumerateLUNs(strName, snapshot.vecLUNs, &m_lockInfo) && bOk;
    bOk = m_agent.EnumerateVLANs(strName, snapshot.vecVLANs, &m_lockInfo) && bOk;
    bOk = m_agent.EnumerateStatistics(strName, snapshot.vecStatistics, &m_lockInfo) && bOk;
  }
  // Ends the progress display before the caller prints, so that the two do not mix.
  progress.Done();
  return bOk;
}

// Prints the tree of what could be read, even when the walk failed or targets are missing; the
// error and the exit code then say that it is incomplete.
int Commands::Show(const std::string& strAdapter) {
  AgentSnapshot snapshot;
  // Progress is shown for text output only.
  bool bOk = Walk(strAdapter, snapshot, !m_reporter.Json());
  ToolError error;
  if (!bOk) {
    // Hidden targets are looked for only after a complete walk, so an enumeration failure takes
    // precedence as the reported cause.
    error = FailureOf("an enumeration");
  } else if (const auto vecHidden = SysfsDetails::TargetsWithoutWwn(); !vecHidden.empty()) {
    // The agent names a target by its WWPN and leaves out one without:
    // what is shown is then not all there is.
    bOk = false;
    error = {"target-without-wwpn",
             "the kernel shows FCP targets that cannot be listed, since they have no port name: " + Joined(vecHidden),
             "the rest is listed; rescan the adapter (fcoeagent rescan) or see the driver's log for why the port has "
             "no name"};
  }
  if (!bOk) {
    m_reporter.Tell(error, true);
  }
  if (m_reporter.Json()) {
    ordered_json document = {{"ok", bOk}};
    if (!bOk) document["error"] = m_reporter.ErrorJson(error, true);
    NoteNotAdapters(&document);
    document["adapters"] = TreeJson(snapshot);
    m_reporter.Print(document);
  } else {
    PrintTree(snapshot, m_reporter.Out());
    if (bOk) NoteNotAdapters(nullptr);
  }
  return bOk ? kExitOk : kExitFailure;
}

// Without a positive interval this is a plain listing of the counters. Otherwise it takes samples
// until the count is reached, a read fails or the output can no longer be written; a count of 0
// sets no limit.
int Commands::Stats(const Request& r) {
  if (r.dInterval <= 0) {
    return List("stats", r);
  }
  // Lives across the rounds, so the sampler sees the samples in sequence.
  StatsSampler sampler;
  for (int nSample = 1; r.nCount == 0 || nSample <= r.nCount; ++nSample) {
    // The pause comes before a sample and not after it. With a count of 3 and an interval of 2
    // seconds there are two pauses, and the command ends right after the third sample. Reading
    // time adds to the interval.
    if (nSample > 1) {
      std::this_thread::sleep_for(std::chrono::duration<double>(r.dInterval));
    }
    std::vector<TOV_FCOE_STATISTICS> vecRecords;
    const bool bOk = m_agent.EnumerateStatistics(FromUtf8(r.strAdapter), vecRecords, &m_lockInfo);
    sampler.Add(vecRecords);
    if (!bOk) {
      const ToolError error = FailureOf("reading the statistics");
      m_reporter.Tell(error, true);
      if (m_reporter.Json()) {
        // The error takes a single line like the samples, so a program reading line by line can
        // parse it in the same way.
        m_reporter.Out() << JsonText(ordered_json{{"ok", false}, {"error", m_reporter.ErrorJson(error, true)}}, -1)
                         << "\n";
      }
      return kExitFailure;
    }
    if (m_reporter.Json()) {
      // One line per adapter and sample, so that a program can read them as they come.
      for (ordered_json line : sampler.Json()) {
        m_reporter.Out() << JsonText(ordered_json{{"ok", true},
                                                  {"sample", line["sample"]},
                                                  {"adapter", line["adapter"]},
                                                  {"counters", line["counters"]}},
                                     -1)
                         << "\n";
      }
    } else {
      if (nSample > 1) m_reporter.Out() << "\n";
      sampler.PrintTable(m_reporter.Out());
    }
    // Flushed per sample, since a pipe would otherwise hold the text back until a buffer is full.
    // The flush also brings a write error to light for the check below, without which an unlimited
    // run would go on with no reader.
    m_reporter.Out().flush();
    if (!m_reporter.Out()) return kExitFailure;  // nobody reads the samples; main says why
  }
  return kExitOk;
}

// Reports creation and deletion alike. The causes are tried in a fixed order: what the kernel
// shows, missing rights, the lock, and last the adapter's own message. An empty code in
// kernelError means that the kernel check found nothing.
int Commands::VPortResult(bool bOk, const std::string& strVerb, const std::string& strWWPN,
                          const std::vector<TOV_MESSAGE>& vecMessages, const std::string& strAdapter,
                          const ToolError& kernelError) {
  const MessageText texts(m_mapAdapterNames);
  ToolError error = kernelError;
  // A finding from the kernel turns a success reported by the agent into a failure, as with a port
  // that was made but could not log in.
  bOk = bOk && kernelError.strCode.empty();
  if (!kernelError.strCode.empty()) {
    // What the kernel shows explains the result better than the agent can.
  } else if (!bOk && FindDenial(strAdapter, strVerb == "created" ? "vport_create" : "vport_delete", true,
                                "the virtual port was not " + strVerb, error)) {
    // A caller the kernel refused is told so, not that another agent holds the lock.
  } else if (!bOk && vecMessages.empty()) {
    // The adapter adds a message to every failure it sees itself; none
    // means the core agent did not grant the lock around the change.
    error = {"configuration-locked",
             "the virtual port was not " + strVerb +
                 ": the configuration is locked by another agent (the core agent did not grant its lock)",
             "wait until the other agent's configuration change is done, then try again"};
  } else if (!bOk) {
    // front() needs at least one message; the branch before this one has already taken the case
    // without any.
    error = {"vport-refused", "the virtual port was not " + strVerb + ": " + texts.Text(vecMessages.front()), ""};
  }
  if (!bOk) {
    m_reporter.Tell(error, true);
  }
  if (m_reporter.Json()) {
    ordered_json messages = ordered_json::array();
    for (const TOV_MESSAGE& message : vecMessages) messages.push_back(texts.Json(message));
    ordered_json document = {{"ok", bOk}};
    if (!bOk) document["error"] = m_reporter.ErrorJson(error, true);
    document["adapter"] = strAdapter;
    document["wwpn"] = strWWPN;
    document["messages"] = messages;
    m_reporter.Print(document);
  } else {
    if (bOk) m_reporter.Out() << strVerb << " virtual port " << strWWPN << " on " << strAdapter << "\n";
    // Messages are printed after success too, as the adapter may have something to say about a
    // change that worked.
    for (const TOV_MESSAGE& message : vecMessages) m_reporter.Out() << texts.Line(message) << "\n";
  }
  return bOk ? kExitOk : kExitFailure;
}

// Tells whether the adapter has a virtual port of this WWPN. A failed enumeration is not reported
// apart: with no records the answer is false. The WWPN should not be empty, because SameWWN would
// then match the first virtual port.
bool Commands::IsPortOf(const std::string& strAdapter, const std::string& strWWPN) {
  std::vector<TOV_FCOE_PORT> vecPorts;
  m_agent.EnumeratePorts(FromUtf8(strAdapter), vecPorts, &m_lockInfo);
  return std::any_of(vecPorts.begin(), vecPorts.end(),
                     [&](const TOV_FCOE_PORT& port) { return port.dwPortType >= 2 && SameWWN(port.strWWN2, strWWPN); });
}

// A node WWN that cannot be honoured is refused before anything is changed. After the call the
// kernel's view of the port is checked as well, since the agent's success alone does not prove
// that the port is logged in.
int Commands::CreateVPort(const Request& r) {
  if (!r.strWWNN.empty()) {
    // The interface carries no node name: a new virtual port gets the
    // adapter's own, so any other one cannot be honoured.
    std::vector<TOV_FCOE_HBA> vecHBAs;
    m_agent.EnumerateHBAs(FromUtf8(r.strAdapter), vecHBAs, &m_lockInfo);
    const std::string strNode = vecHBAs.empty() ? "" : ToUtf8(vecHBAs[0].strNodeWWN);
    // An adapter that gives no node WWN cannot confirm the requested one either, so the request is
    // refused and the message leaves out the bracketed WWN.
    if (!FromUtf8(strNode).CompareI(FromUtf8(r.strWWNN))) {
      return m_reporter.Fail(
          {"wwnn-not-settable",
           "a virtual port made through the agent takes the adapter's node WWN" +
               (strNode.empty() ? std::string() : " (" + strNode + ")") + "; it cannot be given " + r.strWWNN,
           "leave out --wwnn, or give the adapter's node WWN"},
          false);
    }
  }
  CTovString strPort = FromUtf8(r.strWWPN);
  if (r.strWWPN.empty()) {
    // The agent generates a WWPN when it is handed the reserved word.
    strPort.LoadCommonResString(1153);
  }
  std::vector<TOV_MESSAGE> vecMessages;
  const bool bOk = m_agent.CreateVPort(FromUtf8(r.strAdapter), strPort, vecMessages, &m_lockInfo);
  // Taken from strPort after the call and not from the request, which is empty when the agent was
  // asked to generate the WWPN.
  const std::string strWWPN = ToUtf8(strPort);
  ToolError kernelError;
  // The kernel makes a virtual port also where it cannot log it in (a SAN
  // without a switch has no NPIV): such a port is there, but not working.
  const std::string strState = bOk ? SysfsDetails::PortState(strWWPN) : "";
  // An empty state means the kernel gave none, which is no ground for an error. "Active" is the
  // working state, and HasVport confines the finding to ports the kernel lists as virtual.
  if (!strState.empty() && strState != "Active" && SysfsDetails::HasVport(strWWPN)) {
    kernelError = {
        "vport-not-logged-in",
        "the kernel made the virtual port " + strWWPN + " but could not log it in: its state is \"" + strState + "\"",
        "the port stays until it is deleted (fcoeagent vport delete --adapter " + r.strAdapter + " --wwpn " + strWWPN +
            "); a SAN without a switch (VN2VN) cannot log in virtual ports"};
  }
  return VPortResult(bOk, "created", strWWPN, vecMessages, r.strAdapter, kernelError);
}

// A failed delete is compared with what the kernel still shows, to tell a port that is slow to go
// from one that was not there.
int Commands::DeleteVPort(const Request& r) {
  std::vector<TOV_MESSAGE> vecMessages;
  const bool bOk = m_agent.DeleteVPort(FromUtf8(r.strAdapter), FromUtf8(r.strWWPN), vecMessages, &m_lockInfo);
  ToolError kernelError;
  // The library waits a bounded time for the kernel to take the port away;
  // a port still there was not "no virtual port" but a delete not done.
  if (!bOk && SysfsDetails::HasVport(r.strWWPN) && IsPortOf(r.strAdapter, r.strWWPN)) {
    kernelError = {"vport-delete-timed-out",
                   "the virtual port " + r.strWWPN +
                       " was not deleted: the kernel still shows it after the vendor library's wait (timed out)",
                   "see whether it goes later (fcoeagent ports --adapter " + r.strAdapter +
                       "); KAVELHAPI_VPORT_WAIT_MS sets the wait"};
  }
  return VPortResult(bOk, "deleted", r.strWWPN, vecMessages, r.strAdapter, kernelError);
}

// Prints the bare WWPN in text form, so that a script can take the output as it is. The call's
// second text result is not used.
int Commands::GenerateWWPN(const std::string& strAdapter) {
  CTovString strWWPN;
  CTovString strUnused;
  const bool bOk = m_agent.GenerateVPortWWPN(FromUtf8(strAdapter), strWWPN, strUnused, &m_lockInfo);
  if (!bOk) {
    return m_reporter.Fail(FailureOf("generating a WWPN on " + strAdapter));
  }
  if (m_reporter.Json()) {
    m_reporter.Print({{"ok", true}, {"adapter", strAdapter}, {"wwpn", ToUtf8(strWWPN)}});
  } else {
    m_reporter.Out() << ToUtf8(strWWPN) << "\n";
  }
  return kExitOk;
}

// Success means that the agent accepted the request, hence "started": the targets may appear only
// later.
int Commands::Rescan(const std::string& strAdapter) {
  if (!m_agent.RefreshTargets(FromUtf8(strAdapter), &m_lockInfo)) {
    ToolError error;
    // The lock is left out of the search with false, so only the kernel's "scan" file can count as
    // a denial here. FindDenial fills error when it returns true; otherwise the general search
    // does.
    if (!FindDenial(strAdapter, "scan", false, "the rescan of " + strAdapter + " failed", error)) {
      error = FailureOf("the rescan of " + strAdapter);
    }
    return m_reporter.Fail(error);
  }
  if (m_reporter.Json()) {
    m_reporter.Print({{"ok", true}, {"adapter", strAdapter}});
  } else {
    m_reporter.Out() << "rescan of " << strAdapter << " started\n";
  }
  return kExitOk;
}

// Walks the adapters, times the walk and emits the result as metrics to the requested output.
int Commands::Metrics(const Request& r) {
  // A steady clock is used so that setting the system time during the walk cannot distort the
  // duration. It is counted in seconds with fractions: 1500 ms becomes 1.5.
  const auto start = std::chrono::steady_clock::now();
  AgentSnapshot snapshot;
  const bool bOk = Walk(r.strAdapter, snapshot, false);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // What was read is reported even after a failure; the scrape's success
  // says that it is not all.
  MetricsView view;
  view.AddSnapshot(snapshot);
  view.AddScrape(bOk, elapsed.count());
  if (!bOk) {
    m_reporter.Tell(FailureOf("an enumeration"), true);
  }
  const int nExit = view.Emit(r.strOutput, m_reporter);
  // A failed walk decides the exit code even if the metrics were written; after a good walk the
  // result of writing them counts.
  return bOk ? nExit : kExitFailure;
}
