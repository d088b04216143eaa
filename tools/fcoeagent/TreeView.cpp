/*
 * Joins the flat record lists of a snapshot into a hierarchy and writes it as an indented text
 * tree or as nested JSON. The records hold no pointers to each other, so parents and children are
 * found by comparing adapter names, WWNs and port types. Both outputs use the same predicates for
 * ports, targets and LUNs, through ChildrenOf, and so nest them alike. A record that matches no
 * parent appears in neither output. Statistics go into the JSON but not into the text.
 */
#include "tools/fcoeagent/TreeView.h"

#include <string>

#include "tools/fcoeagent/RecordView.h"

using nlohmann::ordered_json;

namespace {

// Which records hang below which: the records carry the names and WWNs of
// the objects above them.
bool SameAdapter(const CTovString& a, const CTovString& b) { return a == b; }

// A port names its adapter but no fabric, so the fabric follows from the port type: type 1 gives
// kind 0, type 3 gives kind 1.
bool PortOfFabric(const TOV_FCOE_PORT& port, const TOV_FCOE_FABRIC& fabric) {
  // Types 0 and 1 reach the fabric of kind 0, types 2 and 3 the NPIV fabric.
  const DWORD dwKind = port.dwPortType >= 2 ? 1 : 0;
  return SameAdapter(port.strAdapterName, fabric.strAdapterName) && dwKind == fabric.dwKind;
}

// The adapter, the local port's WWN and the port type must agree. For type 3 dwValue must also
// equal the port's dwValueB; for other types these two fields are not looked at.
bool TargetOfPort(const TOV_FCOE_TARGET& target, const TOV_FCOE_PORT& port) {
  return SameAdapter(target.strAdapterName, port.strAdapterName) && target.strLocalPortWWN == port.strWWN2 &&
         target.dwPortType == port.dwPortType && (port.dwPortType != 3 || target.dwValue == port.dwValueB);
}

// The local port is part of the match, so a target seen through two local ports gets under each
// one just the LUNs reached through that port.
bool LunOfTarget(const TOV_FCOE_LUN& lun, const TOV_FCOE_TARGET& target) {
  return SameAdapter(lun.strAdapterName, target.strAdapterName) && lun.strLocalPortWWN == target.strLocalPortWWN &&
         lun.strTargetPortWWN.CompareI(target.strPortWWN);
}

// Record text for people: SCSI identification fields come padded with
// blanks, which only widen the lines.
std::string Shown(const CTovString& str) {
  std::string strText = ToUtf8(str);
  // If the text is all blanks, npos + 1 wraps to 0 and the result is empty, which the callers'
  // empty() tests rely on.
  strText.erase(strText.find_last_not_of(' ') + 1);
  return strText;
}

// One line per object, for people.
std::string HbaLine(const TOV_FCOE_HBA& r) {
  // The cells are looked up by field key in the same list that TreeJson converts, so a key renamed
  // in FieldsOf must be renamed here too.
  const Fields f = FieldsOf(r);
  return "Adapter " + CellOf(f, "adapter") + "  " + CellOf(f, "model") + "  WWPN " + CellOf(f, "portWWN") + "  FC ID " +
         CellOf(f, "fcIdText") + "  " + CellOf(f, "speed") + "  link: " + CellOf(f, "link");
}
std::string FabricLine(const TOV_FCOE_FABRIC& r) {
  const std::string strName = Shown(r.strName);
  // A fabric without a name is shown without the pair of quotes.
  return Shown(r.strKind) + (strName.empty() ? "" : " \"" + strName + "\"") + "  WWN " + Shown(r.strFabricWWN1);
}
std::string PortLine(const TOV_FCOE_PORT& r) {
  return "Port " + Shown(r.strWWN2) + "  " + Shown(r.strPortType) + "  FC ID " + FcIdText(r.dwValueA);
}
std::string TargetLine(const TOV_FCOE_TARGET& r) {
  return "Target " + Shown(r.strPortWWN) + "  " + Trimmed(Shown(r.strVendorId)) + " " + Trimmed(Shown(r.strProductId));
}
std::string LunLine(const TOV_FCOE_LUN& r) {
  // The device name is optional; when it is empty its separating blanks are left out as well.
  const std::string strDevice = Shown(r.strOSDeviceName);
  return "LUN " + Shown(r.strLUN) + "  " + CapacityText(r.ullCapacity, Shown(r.strCapacity)) + "  " +
         Shown(r.strBlockSize) + "  " + Trimmed(Shown(r.strProductId)) + (strDevice.empty() ? "" : "  " + strDevice);
}
std::string VlanLine(const TOV_FCOE_VLAN& r) {
  const Fields f = FieldsOf(r);
  return "VLAN " + CellOf(f, "id") + "  " + CellOf(f, "name") + "  " + CellOf(f, "state");
}

// Draws the branches. Each Down needs exactly one Up after the children are written: a missing Up
// leaves later siblings indented too far, and a surplus one reads from an empty vector.
class TreeWriter {
 public:
  explicit TreeWriter(std::ostream& out) : m_out(out) {}
  // Writes one node below the current prefix; bLast closes the branch.
  void Node(const std::string& strText, bool bLast) {
    m_out << m_strPrefix << (bLast ? "`-- " : "|-- ") << strText << "\n";
  }
  void Down(bool bLast) {
    m_vecSaved.push_back(m_strPrefix);
    // Below a last node the column stays blank; below any other node a bar runs on to the next
    // sibling. Both pieces are four characters wide, like the node markers.
    m_strPrefix += bLast ? "    " : "|   ";
  }
  void Up() {
    m_strPrefix = m_vecSaved.back();
    m_vecSaved.pop_back();
  }

 private:
  std::ostream& m_out;
  std::string m_strPrefix;
  std::vector<std::string> m_vecSaved;
};

// Keeps the order of vecAll. The pointers refer to its elements, so the vector must outlive the
// result and must not change meanwhile.
template <typename Child, typename Parent, typename Pred>
std::vector<const Child*> ChildrenOf(const std::vector<Child>& vecAll, const Parent& parent, Pred pred) {
  std::vector<const Child*> vecOut;
  for (const Child& child : vecAll) {
    if (pred(child, parent)) {
      vecOut.push_back(&child);
    }
  }
  return vecOut;
}

void PrintTargets(const AgentSnapshot& s, const TOV_FCOE_PORT& port, TreeWriter& tree) {
  const auto vecTargets = ChildrenOf(s.vecTargets, port, TargetOfPort);
  for (size_t i = 0; i < vecTargets.size(); ++i) {
    // The children are gathered before the first is printed, because the marker depends on whether
    // another sibling follows.
    const bool bLast = i + 1 == vecTargets.size();
    tree.Node(TargetLine(*vecTargets[i]), bLast);
    tree.Down(bLast);
    const auto vecLUNs = ChildrenOf(s.vecLUNs, *vecTargets[i], LunOfTarget);
    for (size_t j = 0; j < vecLUNs.size(); ++j) {
      tree.Node(LunLine(*vecLUNs[j]), j + 1 == vecLUNs.size());
    }
    tree.Up();
  }
}

void PrintAdapter(const AgentSnapshot& s, const TOV_FCOE_HBA& hba, TreeWriter& tree) {
  const auto vecFabrics = ChildrenOf(s.vecFabrics, hba, [](const TOV_FCOE_FABRIC& f, const TOV_FCOE_HBA& h) {
    return SameAdapter(f.strAdapterName, h.strAdapterName);
  });
  const auto vecVLANs = ChildrenOf(s.vecVLANs, hba, [](const TOV_FCOE_VLAN& v, const TOV_FCOE_HBA& h) {
    return SameAdapter(v.strAdapterName, h.strAdapterName);
  });
  for (size_t i = 0; i < vecFabrics.size(); ++i) {
    // The VLANs follow the fabrics on the same level, so the last fabric closes the branch just
    // when there are none. With two fabrics and one VLAN both fabrics get "|-- " and the VLAN gets
    // "`-- ".
    const bool bLast = i + 1 == vecFabrics.size() && vecVLANs.empty();
    tree.Node(FabricLine(*vecFabrics[i]), bLast);
    tree.Down(bLast);
    const auto vecPorts = ChildrenOf(s.vecPorts, *vecFabrics[i], PortOfFabric);
    for (size_t j = 0; j < vecPorts.size(); ++j) {
      const bool bLastPort = j + 1 == vecPorts.size();
      tree.Node(PortLine(*vecPorts[j]), bLastPort);
      tree.Down(bLastPort);
      PrintTargets(s, *vecPorts[j], tree);
      tree.Up();
    }
    tree.Up();
  }
  for (size_t i = 0; i < vecVLANs.size(); ++i) {
    tree.Node(VlanLine(*vecVLANs[i]), i + 1 == vecVLANs.size());
  }
}

}  // namespace

void PrintTree(const AgentSnapshot& snapshot, std::ostream& out) {
  if (snapshot.vecHBAs.empty()) {
    out << "(no FCoE adapter)\n";
  }
  for (const TOV_FCOE_HBA& hba : snapshot.vecHBAs) {
    out << HbaLine(hba) << "\n";
    // A new writer per adapter starts with an empty prefix, as every adapter line is a root of its
    // own.
    TreeWriter tree(out);
    PrintAdapter(snapshot, hba, tree);
  }
}

// Builds the nested objects from the inside out. Every child array is created before it is filled,
// so an object without children shows an empty array and not a missing key.
ordered_json TreeJson(const AgentSnapshot& s) {
  ordered_json adapters = ordered_json::array();
  for (const TOV_FCOE_HBA& hba : s.vecHBAs) {
    ordered_json adapter = ToJson(FieldsOf(hba));
    adapter["fabrics"] = ordered_json::array();
    for (const TOV_FCOE_FABRIC& fabric : s.vecFabrics) {
      if (!SameAdapter(fabric.strAdapterName, hba.strAdapterName)) {
        continue;
      }
      ordered_json jFabric = ToJson(FieldsOf(fabric));
      jFabric["ports"] = ordered_json::array();
      // The vector of pointers is a temporary that lives until the loop ends; the records
      // themselves belong to the snapshot.
      for (const TOV_FCOE_PORT* pPort : ChildrenOf(s.vecPorts, fabric, PortOfFabric)) {
        ordered_json jPort = ToJson(FieldsOf(*pPort));
        jPort["targets"] = ordered_json::array();
        for (const TOV_FCOE_TARGET* pTarget : ChildrenOf(s.vecTargets, *pPort, TargetOfPort)) {
          ordered_json jTarget = ToJson(FieldsOf(*pTarget));
          jTarget["luns"] = ordered_json::array();
          for (const TOV_FCOE_LUN* pLUN : ChildrenOf(s.vecLUNs, *pTarget, LunOfTarget)) {
            jTarget["luns"].push_back(ToJson(FieldsOf(*pLUN)));
          }
          // push_back stores a copy, so the target must have all its LUNs by now; the same holds
          // for ports and fabrics below.
          jPort["targets"].push_back(jTarget);
        }
        jFabric["ports"].push_back(jPort);
      }
      adapter["fabrics"].push_back(jFabric);
    }
    adapter["vlans"] = ordered_json::array();
    for (const TOV_FCOE_VLAN& vlan : s.vecVLANs) {
      if (SameAdapter(vlan.strAdapterName, hba.strAdapterName)) {
        adapter["vlans"].push_back(ToJson(FieldsOf(vlan)));
      }
    }
    adapter["statistics"] = ordered_json::array();
    for (const TOV_FCOE_STATISTICS& statistic : s.vecStatistics) {
      // Statistics are matched by adapter alone and hang directly below it, not below a port.
      if (SameAdapter(statistic.strAdapterName, hba.strAdapterName)) {
        adapter["statistics"].push_back(ToJson(FieldsOf(statistic)));
      }
    }
    adapters.push_back(adapter);
  }
  return adapters;
}
