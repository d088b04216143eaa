/*
 * Each D-Bus method call becomes a query on the answer source, and the source's result becomes the
 * reply. A handler reads the adapter name first, since arguments must be taken from the message in
 * order, then asks the source. An empty result turns into the unknown-adapter error, a hang into
 * silence, and anything else into a reply that starts with the answer number. Attach hands sd-bus
 * the source itself as user pointer, so the static handlers never touch the DcbServer object.
 */
#include "linux/kaveldcbd/DcbServer.h"

#include <cerrno>
#include <cstdint>

namespace kaveldcb {
namespace {

// A hung service: the call is taken and never answered, so the caller sees
// only its own timeout.
constexpr int kNoReply = 1;
// A positive result tells sd-bus that the handler has replied itself.
constexpr int kReplied = 1;

// The adapter identifier, the first argument of every method; nullptr when
// the error reply has been set.
const char* ReadAdapter(sd_bus_message* pCall, sd_bus_error* pError) {
  // sd-bus points this into the call message: the string must not be freed and is valid only while
  // pCall lives.
  const char* pszAdapter = nullptr;
  const int r = sd_bus_message_read(pCall, "s", &pszAdapter);
  if (r < 0) {
    sd_bus_error_set_errno(pError, r);
    return nullptr;
  }
  return pszAdapter;
}

// The error set here wins over the returned errno: sd-bus would build a reply from -EINVAL only if
// pError were still empty.
int Unknown(sd_bus_error* pError) {
  sd_bus_error_set(pError, kErrorUnknownAdapter, "No adapter of that name is known to the DCB service.");
  return -EINVAL;
}

DcbAnswerSource& SourceOf(void* pUser) { return *static_cast<DcbAnswerSource*>(pUser); }

}  // namespace

DcbServer::~DcbServer() { sd_bus_slot_unref(m_pSlot); }

int DcbServer::OnGetDcbConfig(sd_bus_message* pCall, void* pUser, sd_bus_error* pError) {
  const char* pszAdapter = ReadAdapter(pCall, pError);
  if (pszAdapter == nullptr) return -EINVAL;
  const auto answer = SourceOf(pUser).GetDcbConfig(pszAdapter);
  if (!answer) return Unknown(pError);
  if (answer->bHang) return kNoReply;
  const int r =
      sd_bus_reply_method_return(pCall, "iy", answer->nAnswer, static_cast<std::uint8_t>(answer->bDcbEnabled));
  return r < 0 ? r : kReplied;
}

int DcbServer::OnGetAppOperState(sd_bus_message* pCall, void* pUser, sd_bus_error* pError) {
  const char* pszAdapter = ReadAdapter(pCall, pError);
  if (pszAdapter == nullptr) return -EINVAL;
  // sd-bus writes a D-Bus boolean as a full int, so a bool variable would be overrun.
  int nFlag = 0;
  const int rFlag = sd_bus_message_read(pCall, "b", &nFlag);
  if (rFlag < 0) return rFlag;
  const auto answer = SourceOf(pUser).GetAppOperState(pszAdapter, nFlag != 0);
  if (!answer) return Unknown(pError);
  if (answer->bHang) return kNoReply;
  const int r = sd_bus_reply_method_return(pCall, "iy", answer->nAnswer, answer->bFcoePriorityMap);
  return r < 0 ? r : kReplied;
}

int DcbServer::OnGetPfcState(sd_bus_message* pCall, void* pUser, sd_bus_error* pError) {
  const char* pszAdapter = ReadAdapter(pCall, pError);
  if (pszAdapter == nullptr) return -EINVAL;
  const auto answer = SourceOf(pUser).GetPfcState(pszAdapter);
  if (!answer) return Unknown(pError);
  if (answer->bHang) return kNoReply;
  sd_bus_message* pReply = nullptr;
  int r = sd_bus_message_new_method_return(pCall, &pReply);
  if (r >= 0) r = sd_bus_message_append(pReply, "i", answer->nAnswer);
  if (r >= 0) {
    // The size is in bytes, not elements: 8 words are passed as 32. The parts must be appended in
    // the order of the declared "iau".
    r = sd_bus_message_append_array(pReply, 'u', answer->vecPfcWords.data(),
                                    answer->vecPfcWords.size() * sizeof(std::uint32_t));
  }
  // With a null bus, sd-bus sends on the bus the message belongs to.
  if (r >= 0) r = sd_bus_send(nullptr, pReply, nullptr);
  // Drops only this function's reference, on success and failure alike; a queued message is kept
  // by the bus, and null is accepted.
  sd_bus_message_unref(pReply);
  return r < 0 ? r : kReplied;
}

int DcbServer::Attach(sd_bus* pBus) {
  // Static because sd-bus keeps using the table after this function returns. The signatures must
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
  return sd_bus_add_object_vtable(pBus, &m_pSlot, kObjectPath, kInterface, kVtable, &m_source);
}

}  // namespace kaveldcb
