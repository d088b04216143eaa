// DcbTransport over a NETLINK_ROUTE socket of libmnl, in the network
// namespace of the calling process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linux/kaveldcbd/DcbTransport.h"

struct mnl_socket;

namespace kaveldcb {

class MnlDcbTransport final : public DcbTransport {
 public:
  MnlDcbTransport() = default;
  ~MnlDcbTransport() override;
  MnlDcbTransport(const MnlDcbTransport&) = delete;
  MnlDcbTransport& operator=(const MnlDcbTransport&) = delete;

  // Opens and binds the socket; 0 or a negative errno. Exchange opens it
  // itself when this was not called or failed.
  int Open();
  // Waits at most kReplyTimeoutMs for the reply; -ETIMEDOUT after that.
  int Exchange(std::vector<std::uint8_t>& vecRequest, std::vector<std::uint8_t>& vecReply) override;

  static constexpr int kReplyTimeoutMs = 2000;

  // The port the kernel knows the socket by once it is open (0 before).
  std::uint32_t PortId() const { return m_dwPortId; }

  // Reads the reply to request dwSeq of port dwPortId from nBytes received
  // from the kernel. 0 with the reply message, a negative errno (the
  // kernel's error, or -EBADMSG for a message whose length does not fit in
  // what was received), or 1 when the bytes held nothing for this request
  // (an earlier request's late reply).
  static int TakeReply(const std::uint8_t* pBuffer, std::size_t nBytes, std::uint32_t dwSeq, std::uint32_t dwPortId,
                       std::vector<std::uint8_t>& vecReply);

 private:
  // One datagram into vecBuffer: 0 with its size in nBytes when the kernel
  // sent it, 1 for a datagram from anyone else (dropped), or a negative
  // errno (-ETIMEDOUT when nothing came in time).
  int Receive(std::vector<std::uint8_t>& vecBuffer, std::size_t& nBytes) const;

  mnl_socket* m_pSocket = nullptr;
  std::uint32_t m_dwPortId = 0;
  std::uint32_t m_dwSeq = 0;
};

}  // namespace kaveldcb
