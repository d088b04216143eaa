#include "tools/fcoeagent/Commands.h"

#include <unistd.h>

#include <iostream>

#include "FcoeAgent/TovFcoeRecords.h"
#include "tools/fcoeagent/RecordView.h"
#include "tools/fcoeagent/TablePrinter.h"
#include "tools/fcoeagent/TreeView.h"

using nlohmann::ordered_json;

namespace {

// {"ok": ..., "records": [...]} as dump(2) writes it, one record at a time:
// a document of every record at once would take several times the memory of
// the records themselves.
template <typename Record>
void PrintRecordsJson(std::ostream& out, bool bOk, const std::vector<Record>& vecRecords) {
  out << "{\n  \"ok\": " << (bOk ? "true" : "false") << ",\n  \"records\": [";
  const char* pszSeparator = "\n    ";
  for (const Record& record : vecRecords) {
    std::string strRecord = ToJson(FieldsOf(record)).dump(2);
    // Four more spaces before every line; JSON strings hold no raw line feed.
    for (size_t nPos = strRecord.find('\n'); nPos != std::string::npos; nPos = strRecord.find('\n', nPos + 5)) {
      strRecord.insert(nPos + 1, "    ");
    }
    out << pszSeparator << strRecord;
    pszSeparator = ",\n    ";
  }
  out << (vecRecords.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace

Commands::Commands(CTovFcoeAgentIntf& agent, std::ostream& out, bool bJson)
    : m_agent(agent), m_out(out), m_bJson(bJson) {
  // The caller context names this process; the core agent uses it to tell
  // requesters apart.
  m_lockInfo = TOV_LOCK_INFO{static_cast<std::uint32_t>(getpid()), 0u, 0u};
}

template <typename Record>
int Commands::ListRecords(bool (CTovFcoeAgentIntf::*pfnEnumerate)(const CTovString&, std::vector<Record>&,
                                                                  TOV_LOCK_INFO*),
                          const std::string& strAdapter, const std::vector<std::string>& vecColumns) {
  std::vector<Record> vecRecords;
  const bool bOk = (m_agent.*pfnEnumerate)(FromUtf8(strAdapter), vecRecords, &m_lockInfo);
  if (m_bJson) {
    PrintRecordsJson(m_out, bOk, vecRecords);
  } else {
    TablePrinter table(vecColumns);
    for (const Record& record : vecRecords) {
      const Fields fields = FieldsOf(record);
      std::vector<std::string> vecCells;
      for (const std::string& strColumn : vecColumns) {
        vecCells.push_back(CellOf(fields, strColumn));
      }
      table.AddRow(std::move(vecCells));
    }
    table.Print(m_out);
  }
  return Finish(bOk, "the enumeration");
}

int Commands::List(const std::string& strWhat, const std::string& strAdapter) {
  if (strWhat == "hbas") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateHBAs, strAdapter,
                       {"adapter", "model", "portWWN", "speed", "link", "pci"});
  }
  if (strWhat == "fabrics") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateFabrics, strAdapter,
                       {"adapter", "kindText", "name", "fabricWWN1", "fabricNumber"});
  }
  if (strWhat == "ports") {
    return ListRecords(&CTovFcoeAgentIntf::EnumeratePorts, strAdapter,
                       {"adapter", "fabric", "portWWN", "typeText", "fcId"});
  }
  if (strWhat == "targets") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateTargets, strAdapter,
                       {"adapter", "localPortWWN", "portWWN", "vendor", "product", "lunCount"});
  }
  if (strWhat == "luns") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateLUNs, strAdapter,
                       {"adapter", "targetPortWWN", "lun", "capacity", "blockSize", "product"});
  }
  if (strWhat == "vlans") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateVLANs, strAdapter, {"adapter", "name", "id", "state"});
  }
  if (strWhat == "stats") {
    return ListRecords(&CTovFcoeAgentIntf::EnumerateStatistics, strAdapter, StatisticsColumns());
  }
  return kExitUsage;
}

int Commands::Show(const std::string& strAdapter) {
  const CTovString strName = FromUtf8(strAdapter);
  AgentSnapshot snapshot;
  bool bOk = m_agent.EnumerateHBAs(strName, snapshot.vecHBAs, &m_lockInfo);
  bOk = m_agent.EnumerateFabrics(strName, snapshot.vecFabrics, &m_lockInfo) && bOk;
  bOk = m_agent.EnumeratePorts(strName, snapshot.vecPorts, &m_lockInfo) && bOk;
  bOk = m_agent.EnumerateTargets(strName, snapshot.vecTargets, &m_lockInfo) && bOk;
  bOk = m_agent.EnumerateLUNs(strName, snapshot.vecLUNs, &m_lockInfo) && bOk;
  bOk = m_agent.EnumerateVLANs(strName, snapshot.vecVLANs, &m_lockInfo) && bOk;
  if (m_bJson) {
    m_out << ordered_json{{"ok", bOk}, {"adapters", TreeJson(snapshot)}}.dump(2) << "\n";
  } else {
    PrintTree(snapshot, m_out);
  }
  return Finish(bOk, "an enumeration");
}

void Commands::PrintMessages(const std::vector<TOV_MESSAGE>& vecMessages) {
  if (vecMessages.empty()) {
    return;
  }
  TablePrinter table({"id", "class", "inserts", "sources"});
  for (const TOV_MESSAGE& message : vecMessages) {
    const Fields fields = FieldsOf(message);
    table.AddRow({CellOf(fields, "id"), CellOf(fields, "class"), CellOf(fields, "inserts"), CellOf(fields, "sources")});
  }
  m_out << "messages:\n";
  table.Print(m_out);
}

namespace {

ordered_json MessagesJson(const std::vector<TOV_MESSAGE>& vecMessages) {
  ordered_json messages = ordered_json::array();
  for (const TOV_MESSAGE& message : vecMessages) {
    messages.push_back(ToJson(FieldsOf(message)));
  }
  return messages;
}

}  // namespace

int Commands::CreateVPort(const std::string& strAdapter, const std::string& strWWPN) {
  CTovString strPort = FromUtf8(strWWPN);
  if (strWWPN.empty()) {
    // The agent generates a WWPN when it is handed the reserved word.
    strPort.LoadCommonResString(1153);
  }
  std::vector<TOV_MESSAGE> vecMessages;
  const bool bOk = m_agent.CreateVPort(FromUtf8(strAdapter), strPort, vecMessages, &m_lockInfo);
  if (m_bJson) {
    m_out << ordered_json{{"ok", bOk}, {"wwpn", ToUtf8(strPort)}, {"messages", MessagesJson(vecMessages)}}.dump(2)
          << "\n";
  } else {
    if (bOk) {
      m_out << "created virtual port " << ToUtf8(strPort) << " on " << strAdapter << "\n";
    }
    PrintMessages(vecMessages);
  }
  return Finish(bOk, "creating the virtual port");
}

int Commands::DeleteVPort(const std::string& strAdapter, const std::string& strWWPN) {
  std::vector<TOV_MESSAGE> vecMessages;
  const bool bOk = m_agent.DeleteVPort(FromUtf8(strAdapter), FromUtf8(strWWPN), vecMessages, &m_lockInfo);
  if (m_bJson) {
    m_out << ordered_json{{"ok", bOk}, {"wwpn", strWWPN}, {"messages", MessagesJson(vecMessages)}}.dump(2) << "\n";
  } else {
    if (bOk) {
      m_out << "deleted virtual port " << strWWPN << " on " << strAdapter << "\n";
    }
    PrintMessages(vecMessages);
  }
  return Finish(bOk, "deleting the virtual port");
}

int Commands::GenerateWWPN(const std::string& strAdapter) {
  CTovString strWWPN;
  CTovString strUnused;
  const bool bOk = m_agent.GenerateVPortWWPN(FromUtf8(strAdapter), strWWPN, strUnused, &m_lockInfo);
  if (m_bJson) {
    m_out << ordered_json{{"ok", bOk}, {"wwpn", ToUtf8(strWWPN)}}.dump(2) << "\n";
  } else if (bOk) {
    m_out << ToUtf8(strWWPN) << "\n";
  }
  return Finish(bOk, "generating a WWPN");
}

int Commands::Rescan(const std::string& strAdapter) {
  const bool bOk = m_agent.RefreshTargets(FromUtf8(strAdapter), &m_lockInfo);
  if (m_bJson) {
    m_out << ordered_json{{"ok", bOk}}.dump(2) << "\n";
  } else if (bOk) {
    m_out << "rescan of " << strAdapter << " started\n";
  }
  return Finish(bOk, "the rescan");
}

int Commands::Finish(bool bOk, const std::string& strWhat) {
  if (!bOk && !m_bJson) {
    std::cerr << "fcoeagent: the agent reported a failure of " << strWhat << " (see its trace)\n";
  }
  return bOk ? kExitOk : kExitFailure;
}
