/*
 * Answers the three DCB queries on the bus with the values the topology holds for the named
 * adapter. Attach registers a method table with the server as user data, which is how the static
 * handlers get back to their instance. Each handler first finds the adapter through Lookup, then
 * either stays silent to play a hung service or sends its reply. A message is read front to back,
 * so Lookup has to come before any further argument is read.
 */
#include "DcbServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace kaveldcb {
namespace {

// A hung service: the call is taken and never answered, so the caller sees
// only its own timeout.
constexpr int kNoReply = 1;
// A positive result tells sd-bus that the handler has replied itself.
constexpr int kReplied = 1;

}  // namespace

// The slot holds the registration, so dropping it takes the object off the bus before the user
// data pointer goes stale. It is still null if Attach was not called, which sd-bus accepts.
DcbServer::~DcbServer() { sd_bus_slot_unref(m_pSlot); }

const AdapterAnswers* DcbServer::Lookup(sd_bus_message* pCall, sd_bus_error* pError) const {
  const char* pszAdapter = nullptr;
  // The text belongs to the message and is valid only as long as the message is.
  const int r = sd_bus_message_read(pCall, "s", &pszAdapter);
  if (r < 0) {
    sd_bus_error_set_errno(pError, r);
    return nullptr;
  }
  const AdapterAnswers* pAnswers = m_topology.Find(pszAdapter);
  if (pAnswers == nullptr) {
    sd_bus_error_set(pError, kErrorUnknownAdapter, "No adapter of that name is known to the DCB service.");
  }
  return pAnswers;
}

int DcbServer::OnGetDcbConfig(sd_bus_message* pCall, void* pUser, sd_bus_error* pError) {
  const AdapterAnswers* p = static_cast<DcbServer*>(pUser)->Lookup(pCall, pError);
  if (p == nullptr) {
    // The caller receives the error that Lookup has set; the return value only tells sd-bus that
    // the handler failed.
    return -EINVAL;
  }
  if (p->config.bHang) {
    return kNoReply;
  }
  // The configured answer travels as ordinary reply data: a negative one is still a successful
  // method return, not a D-Bus error.
  const int r = sd_bus_reply_method_return(pCall, "iy", p->config.nAnswer, static_cast<std::uint8_t>(p->bDcbEnabled));
  return r < 0 ? r : kReplied;
}

int DcbServer::OnGetAppOperState(sd_bus_message* pCall, void* pUser, sd_bus_error* pError) {
  const AdapterAnswers* p = static_cast<DcbServer*>(pUser)->Lookup(pCall, pError);
  // An int, not a bool, because sd-bus writes a "b" argument as a full int.
  int nFlag = 0;
  if (p == nullptr) {
    return -EINVAL;
  }
  // The flag is accepted and has no effect on the simulated answers.
  const int r = sd_bus_message_read(pCall, "b", &nFlag);
  if (r < 0) {
    return r;
  }
  if (p->app.bHang) {
    return kNoReply;
  }
  const int nReply = sd_bus_reply_method_return(pCall, "iy", p->app.nAnswer, p->bFcoePriorityMap);
  return nReply < 0 ? nReply : kReplied;
}

int DcbServer::OnGetPfcState(sd_bus_message* pCall, void* pUser, sd_bus_error* pError) {
  const AdapterAnswers* p = static_cast<DcbServer*>(pUser)->Lookup(pCall, pError);
  if (p == nullptr) {
    return -EINVAL;
  }
  if (p->pfc.bHang) {
    return kNoReply;
  }
  // This reply is built step by step because its array has a variable length. Each step runs only
  // if the one before succeeded, and the first error falls through to the end.
  sd_bus_message* pReply = nullptr;
  int r = sd_bus_message_new_method_return(pCall, &pReply);
  if (r >= 0) {
    r = sd_bus_message_append(pReply, "i", p->pfc.nAnswer);
  }
  if (r >= 0) {
    // With nPfcReplyWords 3 the reply carries the first three words; with 10 it carries all eight
    // and two zeros. The smaller of both sizes bounds the copy on either side.
    std::vector<std::uint32_t> vecWords(p->nPfcReplyWords, 0u);
    std::copy_n(p->dwPfcWords.begin(), std::min(vecWords.size(), p->dwPfcWords.size()), vecWords.begin());
    // The length is counted in bytes: 8 words are 32.
    r = sd_bus_message_append_array(pReply, 'u', vecWords.data(), vecWords.size() * sizeof(std::uint32_t));
  }
  if (r >= 0) {
    r = sd_bus_send(nullptr, pReply, nullptr);
  }
  // Reached on success and failure alike, as sending does not take over this reference; pReply is
  // null if the message was never created.
  sd_bus_message_unref(pReply);
  return r < 0 ? r : kReplied;
}

int DcbServer::Attach(sd_bus* pBus) {
  // Static because sd-bus keeps a pointer to the table instead of copying it. The signatures must
  // match what the handlers read and append.
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD_WITH_NAMES("GetDcbConfig", "s", SD_BUS_PARAM(adapter_id), "iy",
                               SD_BUS_PARAM(answer) SD_BUS_PARAM(dcb_enabled), &DcbServer::OnGetDcbConfig,
                               SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD_WITH_NAMES("GetAppOperState", "sb", SD_BUS_PARAM(adapter_id) SD_BUS_PARAM(flag), "iy",
                               SD_BUS_PARAM(answer) SD_BUS_PARAM(fcoe_priority_map), &DcbServer::OnGetAppOperState,
                               SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD_WITH_NAMES("GetPfcState", "s", SD_BUS_PARAM(adapter_id), "iau",
                               SD_BUS_PARAM(answer) SD_BUS_PARAM(pfc_enabled), &DcbServer::OnGetPfcState,
                               SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  return sd_bus_add_object_vtable(pBus, &m_pSlot, kObjectPath, kInterface, kVtable, this);
}

}  // namespace kaveldcb
