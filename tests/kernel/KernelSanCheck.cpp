// The checks of the real-kernel test machine (tools/scripts/kernel-test.sh),
// run in the guest on the software FCoE SAN: every field fcoeagent gives is
// compared with the kernel's own answer in the same guest (sysfs, sg3_utils,
// /proc/net/vlan), and the SNIA client's view through libHBAAPI as well.
//
// Each comparison is one row "key | object | product | kernel"; every row
// that differs fails its test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Filled by main from the file given with --san= before the tests run, and read here with
// operator[]. A key the file does not hold therefore reads as an empty string and is inserted on
// the way, which is why the map cannot be const.
std::map<std::string, std::string> g_san;  // san.env: the facts of the SAN the guest built

// Runs a shell command line; its standard output, and its exit status in nStatus.
std::string Shell(const std::string& strCommand, int* pnStatus = nullptr) {
  std::string strOut;
  FILE* p = popen((strCommand + " 2>/dev/null").c_str(), "r");
  // Standard error is dropped, so a tool's error messages do not mix into the text that the
  // parsers below search. A caller that needs to know about a failure has to pass pnStatus.
  if (p == nullptr) return strOut;
  std::array<char, 4096> buf{};
  // The blocks are appended by length, not as C strings, so a NUL byte in a tool's output does not
  // cut the text short.
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) strOut.append(buf.data(), n);
  const int nStatus = pclose(p);
  // pclose gives a wait status, not an exit code: exit code 3 is unpacked to 3 here, and a shell
  // that a signal ended gives -1, which no normal exit can give.
  if (pnStatus != nullptr) *pnStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  return strOut;
}

// fcoeagent --json ARGS; a document with "ok": false and the raw text when
// the output is no JSON (a crash shows as that).
json Agent(const std::string& strArgs) {
  int nStatus = 0;
  const std::string strOut = Shell("fcoeagent --json " + strArgs, &nStatus);
  try {
    return json::parse(strOut);
  } catch (const json::exception&) {
    // Empty output does not parse either, so an agent that dies before it prints ends up here. The
    // "ok" row of the calling test then differs from "true", while the raw text and the exit
    // status stay in the document for a dump.
    return json{{"ok", false}, {"raw", strOut}, {"status", nStatus}};
  }
}

// Takes newlines, blanks and NUL bytes off the end but just blanks off the front. Sysfs attributes
// end in a newline, and fixed-width SCSI text fields are padded with blanks; neither may count in
// a comparison of texts.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\0')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// No value means the file could not be opened. An attribute that opens but holds nothing gives an
// empty string instead, so the two cases stay apart.
std::optional<std::string> Sysfs(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return Trim(ss.str());
}
std::string SysfsOr(const fs::path& path) { return Sysfs(path).value_or("(missing)"); }

// 0x20005254004b0001 as 20:00:52:54:00:4B:00:01.
std::string Wwn(const std::string& strHex) {
  // The prefix is optional and short input is filled with zeros on the left: "0x1" becomes
  // 00:00:00:00:00:00:00:01. The loop below reads exactly 16 digits, so the padding is what keeps
  // its index inside the string.
  std::string s = strHex.rfind("0x", 0) == 0 ? strHex.substr(2) : strHex;
  // The min keeps the unsigned subtraction from wrapping: for 20 digits 16 - 20 would be a huge
  // count, whereas 16 - 16 inserts nothing.
  s.insert(0, 16 - std::min<size_t>(16, s.size()), '0');
  std::string strOut;
  for (size_t i = 0; i < 16; i += 2) {
    if (i != 0) strOut += ':';
    strOut += static_cast<char>(std::toupper(s[i]));
    strOut += static_cast<char>(std::toupper(s[i + 1]));
  }
  return strOut;
}
// Takes digits with or without 0x and stops at the first character that is no hex digit. Text
// without a leading number gives 0 and no error.
uint64_t Hex(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 16); }

// Brings JSON values to the plain text the kernel side uses: a string loses its quotes, the number
// 3 becomes "3" and true becomes "true". A row thus compares the value and not its JSON type, so 3
// and "3" count as equal.
std::string Text(const json& j) {
  if (j.is_null()) return "null";
  if (j.is_string()) return j.get<std::string>();
  return j.dump();
}
// A key that is not there, or a record that is no object, gives a text instead of an exception, so
// the row still prints and the checks after it still run.
std::string Field(const json& record, const char* pszKey) {
  return record.contains(pszKey) ? Text(record[pszKey]) : "(missing)";
}

// One comparison row.
void Compare(const std::string& strKey, const std::string& strObject, const std::string& strProduct,
             const std::string& strKernel) {
  // The comparison is of exact text, so both sides must already be in one form: WWNs through Wwn,
  // numbers in decimal. Rows that agree are printed too, which leaves a complete table in the log.
  const bool bSame = strProduct == strKernel;
  std::printf("%-12s %-34s %-24s product=%s kernel=%s\n", bSame ? "ok" : "DIFF", strKey.c_str(), strObject.c_str(),
              strProduct.c_str(), strKernel.c_str());
  if (bSame) return;
  // A non-fatal failure: the test goes on, and one run shows every row it reaches that differs
  // rather than just the first.
  ADD_FAILURE() << strKey << " of " << strObject << ": the product says \"" << strProduct << "\", the kernel \""
                << strKernel << "\"";
}
void Compare(const std::string& strKey, const std::string& strObject, uint64_t qwProduct, uint64_t qwKernel) {
  Compare(strKey, strObject, std::to_string(qwProduct), std::to_string(qwKernel));
}

// ---- The kernel's view, read from sysfs and asked with sg3_utils.

struct KernelLun {
  // ReadLun fills everything but strFcpLun. That one comes from the target's REPORT LUNS answer
  // and is set by ReadRport, so a unit read with ReadLun alone has it empty.
  std::string strAddress;  // H:C:T:L
  unsigned nLun = 0;
  std::string strSg, strOsDevice, strVendor, strProduct, strSerial, strFcpLun;
  // Both are in bytes; the capacity is the number of blocks times the block length.
  uint64_t qwCapacity = 0, qwBlock = 0;
};
struct KernelRport {
  // A remote port need not be a SCSI target: nTargetId is negative for a port that has no target
  // bound to it, and IsTarget tests for that.
  std::string strName, strPortWwn, strNodeWwn, strRoles;
  uint64_t qwFcId = 0;
  long nTargetId = -1;
  std::vector<KernelLun> luns;
};
struct KernelHost {
  // strNic is the network device the controller sits on, which may be a VLAN device such as
  // eth0.100; strEthernet is the device below it, here eth0. Without a VLAN the two are equal. The
  // agent's records are looked up by strEthernet.
  std::string strHost, strNic, strEthernet, strPortWwn, strNodeWwn, strFabric;
  uint64_t qwFcId = 0;
  fs::path fcHost;
  std::vector<KernelRport> rports;
};

// The rest of the line after the first KEY in TEXT, or up to the next blank
// when bWord; "(none)" when KEY is not there. (No std::regex: GCC 12 warns
// inside it under the sanitizers.)
std::string After(const std::string& strText, const std::string& strKey, bool bWord = false) {
  // The first occurrence counts, so the key must be specific enough to pick the right line. In
  // "wwnn=A fcid=B" the key "wwnn=" gives "A" with bWord and "A fcid=B" without it.
  const size_t n = strText.find(strKey);
  if (n == std::string::npos) return "(none)";
  const size_t nStart = n + strKey.size();
  const size_t nEnd = strText.find_first_of(bWord ? " \n" : "\n", nStart);
  return Trim(strText.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart));
}
std::string Word(const std::string& strText, const std::string& strKey) { return After(strText, strKey, true); }

KernelLun ReadLun(const fs::path& dev, const std::string& strAddress) {
  KernelLun lun;
  lun.strAddress = strAddress;
  // The LUN is the part after the last colon: "7:0:0:1" gives 1.
  lun.nLun = static_cast<unsigned>(std::stoul(strAddress.substr(strAddress.rfind(':') + 1)));
  // The iterator throws when the folder is not there, so a unit without an sg node fails the test
  // that reads it. The sg_* commands below need that node.
  for (const auto& e : fs::directory_iterator(dev / "scsi_generic")) lun.strSg = "/dev/" + e.path().filename().string();
  // A unit that no disk driver has taken has no block folder. Its strOsDevice then stays empty.
  if (fs::exists(dev / "block")) {
    for (const auto& e : fs::directory_iterator(dev / "block"))
      lun.strOsDevice = "/dev/" + e.path().filename().string();
  }
  const std::string strInq = Shell("sg_inq " + lun.strSg);
  lun.strVendor = After(strInq, "Vendor identification:");
  lun.strProduct = After(strInq, "Product identification:");
  lun.strSerial = After(Shell("sg_vpd --page=sn " + lun.strSg), "Unit serial number:");
  // The 16-byte form of READ CAPACITY carries a 64-bit block count, so large units are not cut off
  // at 32 bits.
  const std::string strCap = Shell("sg_readcap --16 " + lun.strSg);
  lun.qwBlock = std::strtoull(Word(strCap, "Logical block length=").c_str(), nullptr, 10);
  // For example, 131072 blocks of 512 bytes give 67108864. If the tool printed no such line, the
  // "(none)" from Word converts to 0 and the capacity is 0.
  lun.qwCapacity = std::strtoull(Word(strCap, "Number of logical blocks=").c_str(), nullptr, 10) * lun.qwBlock;
  return lun;
}

// The LUN texts REPORT LUNS gives, by LUN number, from a unit of the target.
std::map<unsigned, std::string> ReportLuns(const std::string& strSg) {
  std::map<unsigned, std::string> luns;
  std::istringstream in(Shell("sg_luns " + strSg));
  for (std::string strLine; std::getline(in, strLine);) {
    const std::string s = Trim(strLine);
    // sg_luns prints headings around the list, so a line counts just when it is exactly 16
    // lowercase hex digits. For "0001000000000000" the first four digits give 0x0001, and the
    // mask, which clears the two addressing-method bits, leaves LUN 1 as the key.
    if (s.size() != 16 || s.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    // Single-level peripheral addressing: the number is in the first two bytes.
    luns[static_cast<unsigned>(Hex(s.substr(0, 4)) & 0x3fff)] = "0x" + s;
  }
  return luns;
}

KernelRport ReadRport(const fs::path& dir, const std::string& strHostNumber) {
  KernelRport r;
  r.strName = dir.filename().string();
  // Sysfs repeats the port's name: the folder of the device holds fc_remote_ports and, in that, a
  // folder of the same name with the attributes.
  const fs::path fc = dir / "fc_remote_ports" / r.strName;
  r.strPortWwn = Wwn(SysfsOr(fc / "port_name"));
  r.strNodeWwn = Wwn(SysfsOr(fc / "node_name"));
  r.qwFcId = Hex(SysfsOr(fc / "port_id"));
  r.strRoles = SysfsOr(fc / "roles");
  r.nTargetId = std::strtol(SysfsOr(fc / "scsi_target_id").c_str(), nullptr, 10);
  // Two levels down: the port's folder holds targetH:C:T folders, and those hold the units, named
  // H:C:T:L.
  for (const auto& t : fs::directory_iterator(dir)) {
    if (t.path().filename().string().rfind("target", 0) != 0) continue;
    for (const auto& u : fs::directory_iterator(t.path())) {
      const std::string strName = u.path().filename().string();
      // The folder also holds attributes and other entries, so a unit is known by its host number.
      // The colon belongs to the test: "1:" matches "1:0:0:0" but not "10:0:0:0".
      if (strName.rfind(strHostNumber + ":", 0) == 0) r.luns.push_back(ReadLun(u.path(), strName));
    }
  }
  // A directory listing has no defined order. The checks rely on this sort: they take luns[0] as
  // the unit with the lowest number and luns[1] as LUN 1.
  std::sort(r.luns.begin(), r.luns.end(), [](const auto& a, const auto& b) { return a.nLun < b.nLun; });
  if (!r.luns.empty()) {
    // REPORT LUNS answers for the whole target, so asking one of its units is enough. A unit that
    // sysfs shows but the target does not report gets a text that no real LUN equals.
    const auto report = ReportLuns(r.luns.front().strSg);
    for (auto& lun : r.luns) lun.strFcpLun = report.count(lun.nLun) ? report.at(lun.nLun) : "(not reported)";
  }
  return r;
}

// Every FCoE controller's host, in controller order.
std::vector<KernelHost> ReadKernel() {
  std::vector<KernelHost> hosts;
  // The set puts the paths in order, as the directory listing itself promises none. The order is
  // that of text, so a name ending in 10 comes before one ending in 2.
  std::set<fs::path> ctlrs;
  for (const auto& e : fs::directory_iterator("/sys/bus/fcoe/devices")) ctlrs.insert(e.path());
  for (const auto& ctlr : ctlrs) {
    KernelHost h;
    // The entry on the bus is a link. Its resolved path lies inside the folder of the network
    // device, so the parent's name is the name of that device.
    h.strNic = fs::canonical(ctlr).parent_path().filename().string();
    h.strEthernet = h.strNic;
    const fs::path net = fs::path("/sys/class/net") / h.strNic;
    for (const auto& e : fs::directory_iterator(net)) {
      const std::string strName = e.path().filename().string();
      // A stacked device has a link lower_NAME to the device under it: on eth0.100 the entry
      // lower_eth0 gives eth0, the text after the six characters of the prefix.
      if (strName.rfind("lower_", 0) == 0) h.strEthernet = strName.substr(6);
    }
    for (const auto& e : fs::directory_iterator(ctlr)) {
      if (e.path().filename().string().rfind("host", 0) == 0) h.strHost = e.path().filename().string();
    }
    h.fcHost = fs::path("/sys/class/fc_host") / h.strHost;
    h.strPortWwn = Wwn(SysfsOr(h.fcHost / "port_name"));
    h.strNodeWwn = Wwn(SysfsOr(h.fcHost / "node_name"));
    h.strFabric = Wwn(SysfsOr(h.fcHost / "fabric_name"));
    h.qwFcId = Hex(SysfsOr(h.fcHost / "port_id"));
    const fs::path dev = ctlr / h.strHost;
    for (const auto& e : fs::directory_iterator(dev)) {
      // The rport folders lie under the controller's own host folder, so ports of other hosts
      // cannot get in. "host7" without its first four characters is the host number 7.
      if (e.path().filename().string().rfind("rport-", 0) == 0)
        h.rports.push_back(ReadRport(e.path(), h.strHost.substr(4)));
    }
    hosts.push_back(h);
  }
  return hosts;
}

const std::vector<KernelHost>& Kernel() {
  // Read on first use and kept for the rest of the run, so the tests share one snapshot of hosts,
  // ports and units. Values that move, such as counters or the number of vports in use, have to be
  // read again through fcHost.
  static const std::vector<KernelHost> hosts = ReadKernel();
  return hosts;
}

// The host that logs in to the target (the one with the LUNs).
const KernelHost& Initiator() {
  for (const auto& h : Kernel()) {
    if (h.strHost == g_san["initiator_host"]) return h;
  }
  // When no host has the name from san.env, the first controller stands in. The list must not be
  // empty here.
  return Kernel().front();
}

// The record of RECORDS whose KEY is VALUE (and whose adapter is ADAPTER when given).
const json* Find(const json& records, const char* pszKey, const std::string& strValue,
                 const std::string& strAdapter = "") {
  if (!records.is_array()) return nullptr;
  for (const auto& r : records) {
    // The first match wins, and values are compared as Text gives them. The pointer goes into the
    // caller's document, so that document has to outlive it; the tests hold theirs in named
    // variables for this.
    if (Field(r, pszKey) == strValue && (strAdapter.empty() || Field(r, "adapter") == strAdapter)) return &r;
  }
  return nullptr;
}

// Both conditions count: the role says what the port offers, the id says that the SCSI layer has
// bound it. Other remote ports stay in KernelHost::rports but get no target rows.
bool IsTarget(const KernelRport& r) { return r.strRoles.find("FCP Target") != std::string::npos && r.nTargetId >= 0; }

// "PCI bus 0, device 4, function 0" from the PCI function the device link resolves to.
std::string PciText(const std::string& strEthernet) {
  std::error_code ec;
  // A device without a "device" link, such as a purely virtual one, sets ec. The loop is then
  // skipped and the answer is "unknown".
  fs::path p = fs::canonical(fs::path("/sys/class/net") / strEthernet / "device", ec);
  // The link may end at a child of the PCI function, for instance on another bus, so the search
  // climbs until a folder looks like a PCI function.
  for (; !ec && !p.empty() && p != p.root_path(); p = p.parent_path()) {
    // A PCI function's folder is named DDDD:BB:SS.F.
    const std::string s = p.filename().string();
    // In "0000:00:1f.2" the bus is at 5, the device at 8 and the function at 11. Sysfs writes hex
    // and the text is decimal, so this gives "PCI bus 0, device 31, function 2".
    if (s.size() == 12 && s[4] == ':' && s[7] == ':' && s[10] == '.' && fs::exists(p / "vendor")) {
      return "PCI bus " + std::to_string(Hex(s.substr(5, 2))) + ", device " + std::to_string(Hex(s.substr(8, 2))) +
             ", function " + s.substr(11);
    }
  }
  return "unknown";
}

}  // namespace

// ---- The checks.

TEST(KernelSan, TheSanIsWhatTheGuestBuilt) {
  // The machine itself: the kernel shows the two LUNs as configured, through SCSI.
  for (const auto& h : Kernel()) {
    if (h.strHost != g_san["initiator_host"]) continue;
    // Fatal checks, because the lines below index into rports and luns.
    ASSERT_EQ(h.rports.size(), 1u) << h.strHost;
    ASSERT_EQ(h.rports[0].luns.size(), 2u);
    for (const auto& lun : h.rports[0].luns) {
      // The prefix of the keys in san.env: LUN 0 is checked against lun0_bytes, lun0_block and
      // lun0_serial.
      const std::string n = "lun" + std::to_string(lun.nLun) + "_";
      EXPECT_EQ(std::to_string(lun.qwCapacity), g_san[n + "bytes"]) << lun.strAddress;
      EXPECT_EQ(std::to_string(lun.qwBlock), g_san[n + "block"]) << lun.strAddress;
      EXPECT_EQ(lun.strSerial, g_san[n + "serial"]) << lun.strAddress;
    }
    // REPORT LUNS as sg_luns prints it: LUN 1 is 0001000000000000.
    EXPECT_EQ(h.rports[0].luns[1].strFcpLun, "0x0001000000000000");
    // Leaving here is the normal end. The failure below is reached when no controller's host is
    // the initiator.
    return;
  }
  FAIL() << "no initiator host " << g_san["initiator_host"];
}

TEST(KernelSan, AdaptersAsTheKernelShowsThem) {
  const json hbas = Agent("hbas");
  Compare("hbas.ok", "all", Field(hbas, "ok"), "true");
  // The count finds records the agent lists too many; the lookup of each host below finds the ones
  // it leaves out.
  Compare("hbas.count", "all", hbas.value("records", json::array()).size(), Kernel().size());
  for (const auto& h : Kernel()) {
    const json* r = Find(hbas["records"], "adapter", h.strEthernet);
    Compare("hbas.record", h.strEthernet, r ? "listed" : "(missing)", "listed");
    if (r == nullptr) continue;
    const fs::path& fc = h.fcHost;
    // The name is built from the device the controller runs on, so with a VLAN it is
    // kavel-eth0.100 although the record's adapter is eth0.
    Compare("hbas.hbaName", h.strEthernet, Field(*r, "hbaName"), "kavel-" + h.strNic);
    Compare("hbas.portWWN", h.strEthernet, Field(*r, "portWWN"), h.strPortWwn);
    Compare("hbas.nodeWWN", h.strEthernet, Field(*r, "nodeWWN"), h.strNodeWwn);
    // The agent gives the FC address as a decimal number while sysfs writes hex: 0x010203 is
    // compared as 66051.
    Compare("hbas.fcId", h.strEthernet, Field(*r, "fcId"), std::to_string(h.qwFcId));
    // The kernel writes "10 Gbit", the agent "10 Gbit/s".
    Compare("hbas.speed", h.strEthernet, Field(*r, "speed"), SysfsOr(fc / "speed") + "/s");
    Compare("hbas.pci", h.strEthernet, Field(*r, "pci"), PciText(h.strEthernet));

    const json hba = Agent("hba --adapter " + h.strEthernet);
    // value() returns a copy, and binding it to a const reference keeps that copy alive to the end
    // of the loop body. An answer without an adapter gives an empty object, so the rows below show
    // "(missing)".
    const json& a = hba.value("adapter", json::object());
    const json& k = a.value("kernel", json::object());
    Compare("hba.ok", h.strEthernet, Field(hba, "ok"), "true");
    Compare("hba.kernel.supportedSpeeds", h.strEthernet, Field(k, "supportedSpeeds"), SysfsOr(fc / "supported_speeds"));
    Compare("hba.kernel.portState", h.strEthernet, Field(k, "portState"), SysfsOr(fc / "port_state"));
    Compare("hba.kernel.symbolicName", h.strEthernet, Field(k, "symbolicName"), SysfsOr(fc / "symbolic_name"));
    const fs::path driver = fs::path("/sys/class/net") / h.strEthernet / "device" / "driver";
    // The driver's name is the last part of the link's target. read_symlink throws when the device
    // has no driver bound.
    Compare("hba.kernel.driver", h.strEthernet, Field(k, "driver"), fs::read_symlink(driver).filename().string());
    Compare("hba.virtualPorts", h.strEthernet, Field(a, "virtualPorts"), SysfsOr(fc / "npiv_vports_inuse"));
    // VN2VN has no fabric, and that is a fabric record of name 0 of its own.
    Compare("hba.fabrics.count", h.strEthernet, a.value("fabrics", json::array()).size(), 1);
  }
}

TEST(KernelSan, FabricsAndPhysicalPorts) {
  const json fabrics = Agent("fabrics");
  const json ports = Agent("ports");
  Compare("fabrics.ok", "all", Field(fabrics, "ok"), "true");
  Compare("ports.ok", "all", Field(ports, "ok"), "true");
  for (const auto& h : Kernel()) {
    const json* f = Find(fabrics["records"], "adapter", h.strEthernet);
    Compare("fabrics.record", h.strEthernet, f ? "listed" : "(missing)", "listed");
    if (f != nullptr) Compare("fabrics.fabricWWN1", h.strEthernet, Field(*f, "fabricWWN1"), h.strFabric);
    // Looked up by WWPN and adapter together, so a port listed under the wrong adapter counts as
    // missing.
    const json* p = Find(ports["records"], "portWWN", h.strPortWwn, h.strEthernet);
    Compare("ports.record", h.strEthernet, p ? "listed" : "(missing)", "listed");
    if (p == nullptr) continue;
    Compare("ports.nodeWWN", h.strEthernet, Field(*p, "nodeWWN"), h.strNodeWwn);
    Compare("ports.fcId", h.strEthernet, Field(*p, "fcId"), std::to_string(h.qwFcId));
    // Types 0 and 1 are both accepted as physical, so the value is reduced to yes or no before it
    // is compared.
    Compare("ports.physical", h.strEthernet, Field(*p, "type") == "0" || Field(*p, "type") == "1" ? "yes" : "no",
            "yes");
  }
}

TEST(KernelSan, TargetsAndLunsAsScsiAnswersThem) {
  const json targets = Agent("targets");
  const json luns = Agent("luns");
  Compare("targets.ok", "all", Field(targets, "ok"), "true");
  Compare("luns.ok", "all", Field(luns, "ok"), "true");
  for (const auto& h : Kernel()) {
    for (const auto& r : h.rports) {
      if (!IsTarget(r)) continue;
      const std::string strObject = h.strEthernet + " " + r.strPortWwn;
      const json* t = Find(targets["records"], "portWWN", r.strPortWwn, h.strEthernet);
      Compare("targets.record", strObject, t ? "listed" : "(missing)", "listed");
      if (t != nullptr) {
        Compare("targets.localPortWWN", strObject, Field(*t, "localPortWWN"), h.strPortWwn);
        Compare("targets.nodeWWN", strObject, Field(*t, "nodeWWN"), r.strNodeWwn);
        Compare("targets.fcId", strObject, Field(*t, "fcId"), std::to_string(r.qwFcId));
        // The agent's SCSI bus is the kernel's host number: 7 for host7.
        Compare("targets.scsiBus", strObject, Field(*t, "scsiBus"), h.strHost.substr(4));
        Compare("targets.scsiTarget", strObject, Field(*t, "scsiTarget"), std::to_string(r.nTargetId));
        Compare("targets.lunCount", strObject, Field(*t, "lunCount"), std::to_string(r.luns.size()));
        if (!r.luns.empty()) {
          // The target's vendor, product and serial are expected to be those of its
          // lowest-numbered unit, which the sort in ReadRport puts first.
          Compare("targets.vendor", strObject, Field(*t, "vendor"), r.luns[0].strVendor);
          Compare("targets.product", strObject, Field(*t, "product"), r.luns[0].strProduct);
          Compare("targets.serial", strObject, Field(*t, "serial"), r.luns[0].strSerial);
        }
      }
      for (const auto& lun : r.luns) {
        const std::string strLun = h.strEthernet + " " + lun.strAddress;
        const json* l = nullptr;
        if (luns["records"].is_array()) {
          for (const auto& rec : luns["records"]) {
            // The local port is left out of this match on purpose of the rows below: a unit listed
            // with the wrong localPortWWN is still found and then shows as a differing row. If
            // several records match, the last one is used.
            if (Field(rec, "targetPortWWN") == r.strPortWwn && Field(rec, "scsiLun") == std::to_string(lun.nLun))
              l = &rec;
          }
        }
        Compare("luns.record", strLun, l ? "listed" : "(missing)", "listed");
        if (l == nullptr) continue;
        Compare("luns.localPortWWN", strLun, Field(*l, "localPortWWN"), h.strPortWwn);
        Compare("luns.fcpLun", strLun, Field(*l, "fcpLun"), lun.strFcpLun);
        Compare("luns.osDevice", strLun, Field(*l, "osDevice"), lun.strOsDevice);
        Compare("luns.capacityBytes", strLun, Field(*l, "capacityBytes"), std::to_string(lun.qwCapacity));
        Compare("luns.blockSizeBytes", strLun, Field(*l, "blockSizeBytes"), std::to_string(lun.qwBlock));
        Compare("luns.vendor", strLun, Field(*l, "vendor"), lun.strVendor);
        Compare("luns.product", strLun, Field(*l, "product"), lun.strProduct);
        Compare("luns.serial", strLun, Field(*l, "serial"), lun.strSerial);
      }
    }
  }
}

TEST(KernelSan, StatisticsBetweenTwoReadsOfTheKernel) {
  // Counter name of the product, file of the fc_host's statistics folder.
  static const std::map<std::string, std::string> kCounters = {
      {"Seconds since last reset", "seconds_since_last_reset"},
      {"Transmitted frames", "tx_frames"},
      {"Received frames", "rx_frames"},
      {"Transmitted words", "tx_words"},
      {"Received words", "rx_words"},
      {"LIP count", "lip_count"},
      {"NOS count", "nos_count"},
      {"Error frames", "error_frames"},
      {"Dumped frames", "dumped_frames"},
      {"Link failures", "link_failure_count"},
      {"Loss of sync", "loss_of_sync_count"},
      {"Loss of signal", "loss_of_signal_count"},
      {"Primitive sequence protocol errors", "prim_seq_protocol_err_count"},
      {"Invalid transmission words", "invalid_tx_word_count"},
      {"Invalid CRC count", "invalid_crc_count"}};
  const auto readAll = [] {
    std::map<std::string, std::string> values;
    for (const auto& h : Kernel()) {
      for (const auto& [strName, strFile] : kCounters)
        values[h.strEthernet + strName] = SysfsOr(h.fcHost / "statistics" / strFile);
    }
    return values;
  };
  // The order matters: the agent's reading has to fall between the two of the kernel, because the
  // counters go on running while the test does. The pair of readings bounds what the agent can
  // have seen.
  const auto before = readAll();
  const json stats = Agent("stats");
  const auto after = readAll();
  Compare("stats.ok", "all", Field(stats, "ok"), "true");
  for (const auto& h : Kernel()) {
    for (const auto& [strName, strFile] : kCounters) {
      // A counter is found by its display name within one adapter, so a renamed counter shows up
      // as missing.
      const json* r = Find(stats["records"], "counter", strName, h.strEthernet);
      const std::string strObject = h.strEthernet + " " + strFile;
      if (r == nullptr) {
        Compare("stats.record", strObject, "(missing)", "listed");
        continue;
      }
      const std::string& b = before.at(h.strEthernet + strName);
      const std::string& e = after.at(h.strEthernet + strName);
      // libfc's all-ones is "not counted"; a counter read between two reads lies between them.
      std::string strKernel = b == "0xffffffffffffffff" ? "null" : std::to_string(Hex(b));
      // A value inside the bounds is copied to the kernel's side so that the row counts as equal.
      // With 0x64 before and 0x6e after, a product value of 104 passes, while 120 is shown against
      // "100..110". A counter the kernel does not keep has to be "null" in the product as well.
      const std::string strProduct = Field(*r, "value");
      if (strKernel != "null" && strProduct != "null" && Hex(b) <= std::stoull(strProduct) &&
          std::stoull(strProduct) <= Hex(e)) {
        strKernel = strProduct;
      } else if (strKernel != "null") {
        strKernel = std::to_string(Hex(b)) + ".." + std::to_string(Hex(e));
      }
      Compare("stats.value", strObject, strProduct, strKernel);
    }
  }
}

TEST(KernelSan, VlansOfTheControllers) {
  const json vlans = Agent("vlans");
  Compare("vlans.ok", "all", Field(vlans, "ok"), "true");
  // The file is there just while the kernel's VLAN module is loaded. Without it the text is empty
  // and the expected id stays "(none)".
  const std::string strConfig = Sysfs("/proc/net/vlan/config").value_or("");
  for (const auto& h : Kernel()) {
    // "eth0.100       | 100  | eth0": the VLAN device the controller runs on, if any.
    std::string strId = "(none)";
    std::istringstream in(strConfig);
    for (std::string strLine; std::getline(in, strLine);) {
      const size_t n = strLine.find('|');
      // The names are compared trimmed, as the columns are padded with blanks. The id is the text
      // between the first and second bar, "100" in the example; heading lines match no device
      // name.
      if (n != std::string::npos && Trim(strLine.substr(0, n)) == h.strNic)
        strId = Trim(strLine.substr(n + 1, strLine.find('|', n + 1) - n - 1));
    }
    std::string strProduct = "(none)";
    if (vlans["records"].is_array()) {
      for (const auto& r : vlans["records"]) {
        if (Field(r, "adapter") == h.strEthernet) strProduct = Field(r, "id");
      }
    }
    Compare("vlans.id", h.strEthernet, strProduct, strId);
    // Equal names mean the controller runs on the Ethernet device itself, so there is no second
    // name to try.
    if (h.strNic != h.strEthernet) {
      // The adapter can be named by the VLAN device its controller runs on.
      const json hba = Agent("hba --adapter " + h.strNic);
      Compare("vlans.adapterByVlanDevice", h.strNic, Field(hba.value("adapter", json::object()), "portWWN"),
              h.strPortWwn);
    }
  }
}

TEST(KernelSan, VirtualPortCreateListDelete) {
  const KernelHost& h = Initiator();
  const json created = Agent("vport create --adapter " + h.strEthernet);
  // What the kernel made of it: the vport's folder and its state.
  std::string strState = "(no vport)", strWwpn, strVport;
  // The variables keep the last folder listed, so the checks below fit a machine where the vport
  // just created is the only one. The kernel's folder is read, not the agent's answer, so a false
  // report of success cannot pass.
  for (const auto& e : fs::directory_iterator("/sys/class/fc_vports")) {
    strVport = e.path().filename().string();
    strState = SysfsOr(e.path() / "vport_state");
    strWwpn = Wwn(SysfsOr(e.path() / "port_name"));
    std::printf("kernel: %s vport_state=%s port_name=%s vport_last_state=%s\n", strVport.c_str(), strState.c_str(),
                strWwpn.c_str(), SysfsOr(e.path() / "vport_last_state").c_str());
  }
  ASSERT_NE(strState, "(no vport)") << "the kernel made no vport: " << created.dump();
  // A vport the kernel could not log in is no created, working port: the answer says what the kernel said.
  const std::string strAnswer = created.dump();
  const bool bWorking = strState == "Active";
  // Two outcomes are right: with an active vport the answer must be ok, and with any other state
  // its text must contain the kernel's word for that state. Otherwise the whole answer goes into
  // the row.
  Compare(
      "vport.create.answer", h.strEthernet,
      bWorking ? Field(created, "ok") : (strAnswer.find(strState) != std::string::npos ? "names the state" : strAnswer),
      bWorking ? "true" : "names the state");
  const json ports = Agent("ports --virtual");
  const json* p = Find(ports["records"], "portWWN", strWwpn, h.strEthernet);
  Compare("vport.list", h.strEthernet, p ? "listed" : "(missing)", "listed");
  if (p != nullptr && !bWorking) {
    Compare("vport.list.state", h.strEthernet, p->dump().find(strState) != std::string::npos ? "shown" : p->dump(),
            "shown");
  }
  const json hba = Agent("hba --adapter " + h.strEthernet);
  // Read afresh from sysfs, as the number has changed since the snapshot in Kernel() or may have.
  Compare("vport.hba.virtualPorts", h.strEthernet, Field(hba.value("adapter", json::object()), "virtualPorts"),
          SysfsOr(h.fcHost / "npiv_vports_inuse"));
  // Deletes by the WWPN the kernel shows. This also puts the SAN back for the tests that follow.
  const json deleted = Agent("vport delete --adapter " + h.strEthernet + " --wwpn " + strWwpn);
  Compare("vport.delete.ok", h.strEthernet, Field(deleted, "ok"), "true");
  // There is no waiting here: the kernel's folder must be gone by the time the command returns.
  Compare("vport.delete.kernel", h.strEthernet,
          fs::exists(fs::path("/sys/class/fc_vports") / strVport) ? "still there" : "gone", "gone");
}

TEST(KernelSan, DcbServiceAnswersSwitchedOff) {
  for (const auto& h : Kernel()) {
    // The kernel's answer: e1000e has no DCB netlink support.
    int nStatus = 0;
    Shell("dcb pfc show dev " + h.strEthernet, &nStatus);
    const std::string strKernel = nStatus == 0 ? "DCB" : "no DCB";
    const std::string strReply = Shell(
        "dbus-send --system --print-reply --dest=com.kavel.KavelDCB /com/kavel/KavelDCB/IoControl "
        "com.kavel.KavelDCB.IoControl1.GetDcbConfig string:" +
        h.strEthernet);
    // "int32 0" then "byte 0": answered, DCB off.
    const bool bOff = strReply.find("int32 0") != std::string::npos && strReply.find("byte 0") != std::string::npos;
    // Any other reply goes into the row as it came, so a D-Bus error or an unexpected
    // configuration can be read in the log.
    Compare("dcb.GetDcbConfig", h.strEthernet, bOff ? "no DCB" : Trim(strReply), strKernel);
    const json hbas = Agent("hbas");
    const json* r = Find(hbas["records"], "adapter", h.strEthernet);
    Compare("dcb.hbas.link", h.strEthernet, r ? Field(*r, "link") : "(missing)", "DCB disabled");
  }
}

TEST(KernelSan, SniaClientThroughLibHbaApi) {
  // hbalist prints "adapter NAME ...", "  port 0 wwpn=... fcid=0x... state=... discovered=N",
  // "    discovered I wwpn=..." and "  lun target=... lun=N os=... capacity=... blocksize=...".
  const std::string strOut =
      Shell(std::string(std::getenv("FCOEAGENT_BUILD_DIR") ? std::getenv("FCOEAGENT_BUILD_DIR") : ".") +
            "/testbed/hbalist/hbalist");
  std::printf("%s", strOut.c_str());
  Compare("snia.adapters", "all", Word(strOut, "adapters: "), std::to_string(Kernel().size()));
  for (const auto& h : Kernel()) {
    // This is the rest of that port's line, so the fields below are searched in it and cannot be
    // picked up from another adapter's line.
    const std::string strPort = After(strOut, "port 0 wwpn=" + h.strPortWwn);
    Compare("snia.port", h.strEthernet, strPort == "(none)" ? "(missing)" : "listed", "listed");
    if (strPort == "(none)") continue;
    char szFcId[16];
    // The client prints at least six uppercase hex digits after 0x, so the number is formatted
    // alike: 66051 becomes 0x010203.
    std::snprintf(szFcId, sizeof szFcId, "0x%06llX", static_cast<unsigned long long>(h.qwFcId));
    Compare("snia.port.wwnn", h.strEthernet, Word(strPort, "wwnn="), h.strNodeWwn);
    Compare("snia.port.fcid", h.strEthernet, Word(strPort, "fcid="), szFcId);
    Compare("snia.port.state", h.strEthernet, Word(strPort, "state="),
            SysfsOr(h.fcHost / "port_state") == "Online" ? "online" : SysfsOr(h.fcHost / "port_state"));
    // Counts the remote ports of every role, not just the targets.
    Compare("snia.port.discovered", h.strEthernet, Word(strPort, "discovered="), std::to_string(h.rports.size()));
    for (const auto& r : h.rports) {
      for (const auto& lun : r.luns) {
        const std::string strLine =
            After(strOut, "lun target=" + r.strPortWwn + " lun=" + std::to_string(lun.nLun) + " ");
        const std::string strObject = h.strEthernet + " " + lun.strAddress;
        Compare("snia.lun", strObject, strLine == "(none)" ? "(missing)" : "listed", "listed");
        if (strLine == "(none)") continue;
        Compare("snia.lun.os", strObject, Word(strLine, "os="), lun.strOsDevice);
        Compare("snia.lun.vendor", strObject, Word(strLine, "vendor="), lun.strVendor);
        Compare("snia.lun.capacity", strObject, Word(strLine, "capacity="), std::to_string(lun.qwCapacity));
        Compare("snia.lun.blocksize", strObject, Word(strLine, "blocksize="), std::to_string(lun.qwBlock));
      }
    }
  }
}

// Last: it changes the SAN that the kernel's view of the other checks was read from.
TEST(KernelSan, RescanFindsALunAddedOnTheTarget) {
  // googletest runs the tests of a suite in the order they are defined unless shuffling is asked
  // for. Shuffled, this test could add LUN 2 before the others take or use their snapshot.
  const KernelHost& h = Initiator();
  // The name the kernel will give the new unit: channel 0, target 0, LUN 2 on the initiator's
  // host, for example 7:0:0:2.
  const fs::path added = fs::path("/sys/class/scsi_device") / (h.strHost.substr(4) + ":0:0:2");
  int nStatus = 0;
  Shell(g_san["add_lun"], &nStatus);
  ASSERT_EQ(nStatus, 0) << "LUN 2 could not be added on the target: " << g_san["add_lun"];
  // The kernel scans no new LUN by itself: it shows up after the rescan only.
  const bool bBefore = fs::exists(added);
  const json rescan = Agent("rescan --adapter " + h.strEthernet);
  Compare("rescan.ok", h.strEthernet, Field(rescan, "ok"), "true");
  // Waits up to about ten seconds, in steps of 0.1. It waits for the block folder and not just for
  // the device, because the disk is attached after the unit appears and ReadLun takes the disk's
  // name from that folder.
  for (int i = 0; i < 100 && !fs::exists(added / "device" / "block"); ++i) Shell("sleep 0.1");
  // A unit that was there beforehand proves nothing about the rescan, so it gets a text of its own
  // and fails the row.
  Compare("rescan.kernel.newLun", h.strEthernet,
          fs::exists(added) ? (bBefore ? "there before the rescan" : "found") : "not found", "found");
  if (!fs::exists(added)) return;
  // Read directly, as Kernel() still holds the state from before the LUN was added.
  const KernelLun lun = ReadLun(fs::canonical(added / "device"), added.filename().string());
  EXPECT_EQ(std::to_string(lun.qwCapacity), g_san["lun2_bytes"]);
  EXPECT_EQ(lun.strSerial, g_san["lun2_serial"]);
  const json luns = Agent("luns");
  const json* l = nullptr;
  if (luns["records"].is_array()) {
    for (const auto& r : luns["records"]) {
      if (Field(r, "localPortWWN") == h.strPortWwn && Field(r, "scsiLun") == "2") l = &r;
    }
  }
  Compare("rescan.luns.record", h.strEthernet + " " + lun.strAddress, l ? "listed" : "(missing)", "listed");
  if (l != nullptr) {
    Compare("rescan.luns.capacityBytes", lun.strAddress, Field(*l, "capacityBytes"), std::to_string(lun.qwCapacity));
    Compare("rescan.luns.serial", lun.strAddress, Field(*l, "serial"), lun.strSerial);
  }
}

int main(int argc, char** argv) {
  // Has to come first: it takes googletest's own options out of argv, and the loop sees what is
  // left.
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    if (strArg.rfind("--san=", 0) == 0) {
      std::ifstream in(strArg.substr(6));
      for (std::string strLine; std::getline(in, strLine);) {
        // Split at the first '=', so a value may contain more of them, as the command line in
        // add_lun can. Values are taken as they stand, without removing quotes, and a line without
        // '=' is skipped.
        const size_t n = strLine.find('=');
        if (n != std::string::npos) g_san[strLine.substr(0, n)] = strLine.substr(n + 1);
      }
    }
  }
  return RUN_ALL_TESTS();
}
