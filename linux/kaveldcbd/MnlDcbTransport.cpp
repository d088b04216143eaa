/*
 * One netlink request is sent and the socket is read until the matching reply, a kernel error or a
 * timeout turns up. Exchange opens the socket on demand, stamps a new sequence number into the
 * request and passes each received buffer to TakeReply, which picks out the message with that
 * number. Calls must not overlap, because they share the socket and the counter.
 */
#include "linux/kaveldcbd/MnlDcbTransport.h"

#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace kaveldcb {
namespace {

// Large enough for any DCB reply (an IEEE reply with a full APP table stays
// far below it); a longer message would be cut and refused as malformed.
constexpr std::size_t kReceiveBytes = 32768;

}  // namespace

MnlDcbTransport::~MnlDcbTransport() {
  if (m_pSocket != nullptr) mnl_socket_close(m_pSocket);
}

int MnlDcbTransport::Open() {
  if (m_pSocket != nullptr) return 0;
  mnl_socket* pSocket = mnl_socket_open(NETLINK_ROUTE);
  if (pSocket == nullptr) return -errno;
  // Split into seconds and microseconds: 2000 ms gives 2 and 0, while 2500 would give 2 and
  // 500000.
  const timeval timeout{kReplyTimeoutMs / 1000, (kReplyTimeoutMs % 1000) * 1000};
  if (setsockopt(mnl_socket_get_fd(pSocket), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      mnl_socket_bind(pSocket, 0, MNL_SOCKET_AUTOPID) != 0) {
    // Saved first, since closing the socket may change errno.
    const int nError = errno;
    mnl_socket_close(pSocket);
    return -nError;
  }
  // Stored only once the socket is fully set up, so a failed Open leaves null and the next call
  // starts afresh.
  m_pSocket = pSocket;
  m_dwPortId = mnl_socket_get_portid(pSocket);
  return 0;
}

int MnlDcbTransport::TakeReply(const std::uint8_t* pBuffer, std::size_t nBytes, std::uint32_t dwSeq,
                               std::vector<std::uint8_t>& vecReply) const {
  int nLeft = static_cast<int>(nBytes);
  for (auto* pMsg = reinterpret_cast<const nlmsghdr*>(pBuffer); mnl_nlmsg_ok(pMsg, nLeft);
       pMsg = mnl_nlmsg_next(pMsg, &nLeft)) {
    if (pMsg->nlmsg_seq != dwSeq || !mnl_nlmsg_portid_ok(pMsg, m_dwPortId)) continue;
    if (pMsg->nlmsg_type == NLMSG_ERROR) {
      if (pMsg->nlmsg_len < mnl_nlmsg_size(sizeof(nlmsgerr))) return -EBADMSG;
      const auto* pError = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(pMsg));
      // Netlink already carries the errno as a negative number, so it is passed on unchanged.
      if (pError->error != 0) return pError->error;
      continue;  // an acknowledgement
    }
    const auto* pBytes = reinterpret_cast<const std::uint8_t*>(pMsg);
    vecReply.assign(pBytes, pBytes + pMsg->nlmsg_len);
    return 0;
  }
  return 1;
}

int MnlDcbTransport::Exchange(std::vector<std::uint8_t>& vecRequest, std::vector<std::uint8_t>& vecReply) {
  vecReply.clear();
  if (const int r = Open(); r < 0) return r;
  if (vecRequest.size() < sizeof(nlmsghdr)) return -EINVAL;
  auto* pRequest = reinterpret_cast<nlmsghdr*>(vecRequest.data());
  // After a timeout on request 5 the next one is 6, so a late reply to 5 is recognised and
  // skipped.
  pRequest->nlmsg_seq = ++m_dwSeq;
  pRequest->nlmsg_pid = 0;
  if (mnl_socket_sendto(m_pSocket, vecRequest.data(), vecRequest.size()) < 0) return -errno;
  std::vector<std::uint8_t> vecBuffer(kReceiveBytes);
  for (;;) {
    const ssize_t nRead = mnl_socket_recvfrom(m_pSocket, vecBuffer.data(), vecBuffer.size());
    // EAGAIN is how an expired SO_RCVTIMEO shows itself on this blocking socket.
    if (nRead < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? -ETIMEDOUT : -errno;
    const int r = TakeReply(vecBuffer.data(), static_cast<std::size_t>(nRead), m_dwSeq, vecReply);
    if (r <= 0) return r;
  }
}

}  // namespace kaveldcb
