#include "linux/kaveldcbd/MnlDcbTransport.h"

#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kaveldcb {
namespace {

// Large enough for any DCB reply (an IEEE reply with a full APP table stays
// far below it); a longer datagram from the kernel fails the exchange.
constexpr std::size_t kReceiveBytes = 32768;
// The largest errno value; an error message with another is malformed.
constexpr int kMaxErrno = 4095;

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
                               std::uint32_t dwPortId, std::vector<std::uint8_t>& vecReply) {
  std::size_t nOffset = 0;
  while (nBytes - nOffset >= sizeof(nlmsghdr)) {
    nlmsghdr header{};
    std::memcpy(&header, pBuffer + nOffset, sizeof header);
    // Every length is held against what was received before it is used:
    // one that runs past the datagram ends the reading of it.
    const std::size_t nLength = header.nlmsg_len;
    if (nLength < sizeof(nlmsghdr) || nLength > nBytes - nOffset) return -EBADMSG;
    const std::uint8_t* pMessage = pBuffer + nOffset;
    nOffset += std::min<std::size_t>(NLMSG_ALIGN(nLength), nBytes - nOffset);
    if (header.nlmsg_seq != dwSeq || (header.nlmsg_pid != 0 && header.nlmsg_pid != dwPortId)) continue;
    if (header.nlmsg_type == NLMSG_ERROR) {
      if (nLength < NLMSG_HDRLEN + sizeof(nlmsgerr)) return -EBADMSG;
      nlmsgerr error{};
      std::memcpy(&error, pMessage + NLMSG_HDRLEN, sizeof error);
      if (error.error == 0) continue;  // an acknowledgement
      return error.error < 0 && error.error >= -kMaxErrno ? error.error : -EBADMSG;
    }
    vecReply.assign(pMessage, pMessage + nLength);
    return 0;
  }
  return nOffset == nBytes ? 1 : -EBADMSG;
}

int MnlDcbTransport::Receive(std::vector<std::uint8_t>& vecBuffer, std::size_t& nBytes) const {
  sockaddr_nl sender{};
  iovec part{vecBuffer.data(), vecBuffer.size()};
  msghdr message{};
  message.msg_name = &sender;
  message.msg_namelen = sizeof sender;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  const ssize_t nRead = recvmsg(mnl_socket_get_fd(m_pSocket), &message, 0);
  if (nRead < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? -ETIMEDOUT : -errno;
  // Any local process may send to this socket's port; only the kernel
  // (port 0) answers requests.
  if (message.msg_namelen != sizeof sender || sender.nl_family != AF_NETLINK || sender.nl_pid != 0) return 1;
  if ((message.msg_flags & MSG_TRUNC) != 0) return -EMSGSIZE;
  nBytes = static_cast<std::size_t>(nRead);
  return 0;
}

int MnlDcbTransport::Exchange(std::vector<std::uint8_t>& vecRequest, std::vector<std::uint8_t>& vecReply) {
  vecReply.clear();
  if (const int r = Open(); r < 0) return r;
  if (vecRequest.size() < sizeof(nlmsghdr)) return -EINVAL;
  auto* pRequest = reinterpret_cast<nlmsghdr*>(vecRequest.data());
  pRequest->nlmsg_seq = ++m_dwSeq;
  pRequest->nlmsg_pid = 0;
  if (mnl_socket_sendto(m_pSocket, vecRequest.data(), vecRequest.size()) < 0) return -errno;
  std::vector<std::uint8_t> vecBuffer(kReceiveBytes);
  for (;;) {
    std::size_t nBytes = 0;
    int r = Receive(vecBuffer, nBytes);
    if (r == 0) r = TakeReply(vecBuffer.data(), nBytes, m_dwSeq, m_dwPortId, vecReply);
    if (r <= 0) return r;
  }
}

}  // namespace kaveldcb
