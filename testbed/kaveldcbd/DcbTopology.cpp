/*
 * Turns the topology file into a table of simulated answers per adapter name and serves lookups
 * from it. Load parses the JSON and hands each "dcb" section to small readers that supply defaults
 * for missing members and throw on wrong ones. Load catches these exceptions, empties the table
 * and reports the text, so a failed load leaves no adapters behind. The query methods all go
 * through Find and copy the stored values out.
 */
#include "DcbTopology.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kaveldcb {
namespace {

using nlohmann::json;

// The pointer leads into j and lives no longer than it. On a value that is not an object find
// reports nothing, so the result is nullptr there too.
const json* Member(const json& j, const char* pszKey) {
  auto it = j.find(pszKey);
  return it == j.end() ? nullptr : &*it;
}

// The default applies only to a missing member; one that is present but wrong throws. Both limits
// are allowed values.
std::int64_t ReadInteger(const json& j, const char* pszKey, std::int64_t nMin, std::int64_t nMax,
                         std::int64_t nDefault) {
  const json* p = Member(j, pszKey);
  if (p == nullptr) {
    return nDefault;
  }
  // A number written with a fraction, even 3.0, is parsed as floating point and refused.
  if (!p->is_number_integer()) {
    throw std::runtime_error(std::string("\"") + pszKey + "\" must be an integer");
  }
  const std::int64_t n = p->get<std::int64_t>();
  if (n < nMin || n > nMax) {
    throw std::runtime_error(std::string("\"") + pszKey + "\" is out of range");
  }
  return n;
}

// A missing member counts as false, while a null, a 0 or a 1 throws.
bool ReadBool(const json& j, const char* pszKey) {
  const json* p = Member(j, pszKey);
  if (p != nullptr && !p->is_boolean()) {
    throw std::runtime_error(std::string("\"") + pszKey + "\" must be true or false");
  }
  return p != nullptr && p->get<bool>();
}

// The members every query section shares; a missing section is a plain
// success.
const json* ReadQuery(const json& jDcb, const char* pszKey, QueryBehaviour& query) {
  // The returned section lets the caller read the members that only its own query has. With
  // nullptr the query keeps its defaults: answer 0 and no hang.
  const json* p = Member(jDcb, pszKey);
  if (p == nullptr) {
    return nullptr;
  }
  if (!p->is_object()) {
    throw std::runtime_error(std::string("\"") + pszKey + "\" must be an object");
  }
  query.nAnswer = static_cast<std::int32_t>(
      ReadInteger(*p, "answer", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 0));
  query.bHang = ReadBool(*p, "hang");
  return p;
}

AdapterAnswers ReadAnswers(const json& jDcb) {
  AdapterAnswers answers;
  if (!jDcb.is_object()) {
    throw std::runtime_error("\"dcb\" must be an object");
  }
  if (const json* p = ReadQuery(jDcb, "config", answers.config)) {
    answers.bDcbEnabled = ReadBool(*p, "enabled");
  }
  if (const json* p = ReadQuery(jDcb, "app", answers.app)) {
    answers.bFcoePriorityMap = static_cast<std::uint8_t>(ReadInteger(*p, "fcoe_priority_map", 0, 255, 0));
  }
  if (const json* p = ReadQuery(jDcb, "pfc", answers.pfc)) {
    const json* pWords = Member(*p, "words");
    if (pWords != nullptr) {
      // The count must be exact: a short list is refused, not filled up. A reply of another length
      // is asked for with "reply_words" instead.
      if (!pWords->is_array() || pWords->size() != answers.dwPfcWords.size()) {
        throw std::runtime_error("\"words\" must be an array of 8 integers");
      }
      for (size_t i = 0; i < answers.dwPfcWords.size(); ++i) {
        const json& w = (*pWords)[i];
        // The parser stores non-negative integers as unsigned, so negative numbers and fractions
        // fail the first test. The comparison is made in 64 bits before narrowing, as 4294967296
        // would otherwise turn into 0.
        if (!w.is_number_unsigned() || w.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
          throw std::runtime_error("\"words\" must hold 32-bit unsigned integers");
        }
        answers.dwPfcWords[i] = w.get<std::uint32_t>();
      }
    }
    // Independent of "words": up to 16 may be asked for to produce an overlong reply, 0 gives an
    // empty one, and the default 8 is the regular length.
    answers.nPfcReplyWords = static_cast<std::size_t>(ReadInteger(*p, "reply_words", 0, 16, 8));
  }
  return answers;
}

}  // namespace

// The old table is dropped before the file is even opened, so a failed reload does not fall back
// to earlier answers. Pointers handed out by Find are dead after this call.
bool DcbTopology::Load(const std::string& strPath, std::string& strError) {
  m_mapAdapters.clear();
  std::ifstream in(strPath);
  if (!in) {
    strError = "cannot open " + strPath;
    return false;
  }
  try {
    const json jRoot = json::parse(in);
    const json* pAdapters = Member(jRoot, "adapters");
    if (pAdapters == nullptr || !pAdapters->is_array()) {
      throw std::runtime_error("\"adapters\" must be an array");
    }
    for (const json& jAdapter : *pAdapters) {
      // The object test comes first so that an array element such as a plain number gets the
      // message about the missing name.
      const json* pName = jAdapter.is_object() ? Member(jAdapter, "name") : nullptr;
      if (pName == nullptr || !pName->is_string()) {
        throw std::runtime_error("every adapter needs a \"name\" text");
      }
      const json* pDcb = Member(jAdapter, "dcb");
      try {
        // If two adapters share a name, the later one replaces the earlier.
        m_mapAdapters[pName->get<std::string>()] = pDcb != nullptr ? ReadAnswers(*pDcb) : AdapterAnswers{};
      } catch (const std::exception& e) {
        // Rethrown to put the adapter's name in front; the outer handler adds the path, giving for
        // example: topo.json: adapter eth0: "hang" must be true or false.
        throw std::runtime_error("adapter " + pName->get<std::string>() + ": " + e.what());
      }
    }
  } catch (const std::exception& e) {
    // Adapters read before the faulty one are discarded as well.
    m_mapAdapters.clear();
    strError = strPath + ": " + e.what();
    return false;
  }
  return true;
}

const AdapterAnswers* DcbTopology::Find(const std::string& strAdapter) const {
  auto it = m_mapAdapters.find(strAdapter);
  return it == m_mapAdapters.end() ? nullptr : &it->second;
}

// An empty result means an unknown adapter. The hang setting is passed on as data; nothing waits
// here.
std::optional<DcbConfigAnswer> DcbTopology::GetDcbConfig(const std::string& strAdapter) {
  const AdapterAnswers* p = Find(strAdapter);
  if (p == nullptr) return std::nullopt;
  return DcbConfigAnswer{p->config.nAnswer, p->config.bHang, p->bDcbEnabled};
}

// The flag is accepted and has no effect on the simulated answers.
std::optional<DcbAppAnswer> DcbTopology::GetAppOperState(const std::string& strAdapter, bool /*bFlag*/) {
  const AdapterAnswers* p = Find(strAdapter);
  if (p == nullptr) return std::nullopt;
  return DcbAppAnswer{p->app.nAnswer, p->app.bHang, p->bFcoePriorityMap};
}

std::optional<DcbPfcAnswer> DcbTopology::GetPfcState(const std::string& strAdapter) {
  const AdapterAnswers* p = Find(strAdapter);
  if (p == nullptr) return std::nullopt;
  // Starts with all zeros and overwrites the front: with 12 reply words the eight configured ones
  // come first and four zeros follow.
  DcbPfcAnswer answer{p->pfc.nAnswer, p->pfc.bHang, std::vector<std::uint32_t>(p->nPfcReplyWords, 0u)};
  std::copy_n(p->dwPfcWords.begin(), std::min(answer.vecPfcWords.size(), p->dwPfcWords.size()),
              answer.vecPfcWords.begin());
  return answer;
}

}  // namespace kaveldcb
