/*
 * Checks that enumerations stay consistent while virtual ports come and go. RunStress first stores
 * the text of each record in a Baseline, then releases the enumerating threads and one creating
 * thread together through a barrier. Enumerators look their records up in the baseline and report
 * strangers to TornLog. The baseline is only read during the run, TornLog has its own mutex, and
 * the change counts have one writer and are read after the threads are joined.
 */
#include "tests/agent_ops/HostStress.h"

#include <atomic>
#include <barrier>
#include <mutex>
#include <set>
#include <thread>

#include "tests/agent_ops/RecordText.h"

namespace fcoetest {
namespace {

// Records seen before the run; read-only while the threads run.
struct Baseline {
  // Holds Describe texts, so one differing field makes a record unknown. Values must therefore
  // hold still during the run, statistics included.
  std::set<std::string> setRecords;
  std::wstring strAdapter;      // the adapter whose virtual ports change
  std::wstring strAdapterInfo;  // its adapter information string
};

// Counts and keeps the first torn record; shared by the enumerating threads.
class TornLog {
 public:
  void Add(const std::string& strRecord) {
    std::lock_guard lock(m_mutex);
    // Only the first call sees 0 before the increment and stores its text; later ones are just
    // counted.
    if (m_nTorn++ == 0) m_strFirst = strRecord;
  }
  int Count() {
    std::lock_guard lock(m_mutex);
    return m_nTorn;
  }
  std::string First() {
    std::lock_guard lock(m_mutex);
    return m_strFirst;
  }

 private:
  std::mutex m_mutex;
  int m_nTorn = 0;
  std::string m_strFirst;
};

// Fallback for the other record kinds, which must match the baseline exactly. For a port the
// compiler prefers the overload below, because it is not a template.
template <typename Record>
bool IsCreatedPort(const Record&, const Baseline&) {
  return false;
}

// A port the creator thread made: type 3 on the changing adapter, every
// field consistent with the others.
bool IsCreatedPort(const TOV_FCOE_PORT& r, const Baseline& baseline) {
  return r.dwPortType == 3 && r.strAdapterName.Str() == baseline.strAdapter &&
         r.strAdapterInfo.Str() == baseline.strAdapterInfo && IsWwnText(Narrow(r.strWWN1)) &&
         IsWwnText(Narrow(r.strWWN2)) && Narrow(r.strPortType) == "Virtual port";
}

// The lock info is taken by value, so the agent gets a pointer to a copy that belongs to this call
// and no two threads share it.
template <typename Record>
std::vector<Record> All(CTovFcoeAgentIntf& agent, EnumerateFn<Record> pfn, TOV_LOCK_INFO lockInfo) {
  std::vector<Record> vecRecords;
  (agent.*pfn)(CTovString(), vecRecords, &lockInfo);
  return vecRecords;
}

// Calls fn with every kind's enumeration.
template <typename Fn>
void ForEachKind(Fn&& fn) {
  using A = CTovFcoeAgentIntf;
  // These pointers have different types, so fn must be generic; the callers pass lambdas with an
  // auto parameter.
  fn(&A::EnumerateHBAs);
  fn(&A::EnumerateFabrics);
  fn(&A::EnumeratePorts);
  fn(&A::EnumerateTargets);
  fn(&A::EnumerateLUNs);
  fn(&A::EnumerateVLANs);
  fn(&A::EnumerateStatistics);
}

Baseline TakeBaseline(CTovFcoeAgentIntf& agent, const TOV_LOCK_INFO& lockInfo, const CTovString& strAdapter) {
  Baseline baseline;
  baseline.strAdapter = strAdapter.Str();
  ForEachKind([&](auto pfn) {
    for (const auto& record : All(agent, pfn, lockInfo)) baseline.setRecords.insert(Describe(record));
  });
  for (const TOV_FCOE_HBA& hba : All(agent, &CTovFcoeAgentIntf::EnumerateHBAs, lockInfo)) {
    // Stays empty when no HBA has the adapter's name; a created port then passes only with empty
    // adapter information.
    if (hba.strAdapterName.Str() == baseline.strAdapter) baseline.strAdapterInfo = hba.strAdapterInfo.Str();
  }
  return baseline;
}

void Enumerate(CTovFcoeAgentIntf& agent, const TOV_LOCK_INFO& lockInfo, const Baseline& baseline, int nRounds,
               TornLog& torn) {
  for (int i = 0; i < nRounds; ++i) {
    ForEachKind([&](auto pfn) {
      for (const auto& record : All(agent, pfn, lockInfo)) {
        const std::string strRecord = Describe(record);
        if (baseline.setRecords.count(strRecord) == 0 && !IsCreatedPort(record, baseline)) torn.Add(strRecord);
      }
    });
  }
}

struct Changes {
  int nCreated = 0;
  int nDeleted = 0;
};

Changes CreateAndDelete(CTovFcoeAgentIntf& agent, TOV_LOCK_INFO lockInfo, const CTovString& strAdapter, int nRounds) {
  Changes changes;
  for (int i = 0; i < nRounds; ++i) {
    CTovString strWWPN;
    // Set again in each round because CreateVPort replaces the text with the WWPN it made, and the
    // next round must ask for a new one.
    strWWPN.LoadCommonResString(kTextGenerateWWPN);
    std::vector<TOV_MESSAGE> vecMessages;
    // Without a port there is nothing to delete, so a refused creation only uses up the round.
    if (!agent.CreateVPort(strAdapter, strWWPN, vecMessages, &lockInfo)) continue;
    ++changes.nCreated;
    // strWWPN now names the port just created. Created minus deleted is thus the number of ports
    // whose deletion failed.
    if (agent.DeleteVPort(strAdapter, strWWPN, vecMessages, &lockInfo)) ++changes.nDeleted;
  }
  return changes;
}

// Port records of the end that the baseline did not have.
int Leftover(CTovFcoeAgentIntf& agent, const TOV_LOCK_INFO& lockInfo, const Baseline& baseline) {
  int nLeft = 0;
  for (const TOV_FCOE_PORT& port : All(agent, &CTovFcoeAgentIntf::EnumeratePorts, lockInfo)) {
    // Compares whole descriptions, so an old port whose fields changed counts as well as a new
    // one.
    if (baseline.setRecords.count(Describe(port)) == 0) ++nLeft;
  }
  return nLeft;
}

}  // namespace

std::string RunStress(CTovFcoeAgentIntf& agent, const TOV_LOCK_INFO& lockInfo, int nThreads, int nRounds,
                      const CTovString& strAdapter) {
  const Baseline baseline = TakeBaseline(agent, lockInfo, strAdapter);
  TornLog torn;
  Changes changes;
  // One place for each enumerator and one for the creator, so 4 threads make 5. The main thread
  // does not wait here; a count above the threads started would block them all.
  std::barrier start(nThreads + 1);
  std::vector<std::thread> vecThreads;
  for (int i = 0; i < nThreads; ++i) {
    vecThreads.emplace_back([&] {
      start.arrive_and_wait();
      Enumerate(agent, lockInfo, baseline, nRounds, torn);
    });
  }
  vecThreads.emplace_back([&] {
    start.arrive_and_wait();
    // Needs no lock: this thread is the only writer, and the main thread reads changes after join.
    changes = CreateAndDelete(agent, lockInfo, strAdapter, nRounds);
  });
  // The threads hold references to locals of this function, so they must end before it returns;
  // Leftover also needs the ports to be at rest.
  for (std::thread& thread : vecThreads) thread.join();
  std::string strSummary = "stress torn " + std::to_string(torn.Count()) + " created " +
                           std::to_string(changes.nCreated) + " deleted " + std::to_string(changes.nDeleted) +
                           " leftover " + std::to_string(Leftover(agent, lockInfo, baseline));
  if (torn.Count() > 0) strSummary += "\ntorn " + torn.First();
  return strSummary;
}

}  // namespace fcoetest
