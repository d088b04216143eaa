// DcbTransport over a NETLINK_ROUTE socket of libmnl, in the network
// namespace of the calling process.
#pragma once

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

 private:
  // 0 with the reply, a negative errno, or 1 when the buffer held nothing
  // for this request (an earlier request's late reply).
  int TakeReply(const std::uint8_t* pBuffer, std::size_t nBytes, std::uint32_t dwSeq,
                std::vector<std::uint8_t>& vecReply) const;

  mnl_socket* m_pSocket = nullptr;
  std::uint32_t m_dwPortId = 0;
  std::uint32_t m_dwSeq = 0;
};

}  // namespace kaveldcb
