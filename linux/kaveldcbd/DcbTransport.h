// The one exchange the Linux DCB service makes with the kernel: a DCB
// netlink request out, the kernel's reply message back. Behind an interface
// so that the tests can answer with messages they build in the kernel's
// layout; the service itself uses MnlDcbTransport.
#pragma once

#include <cstdint>
#include <vector>

namespace kaveldcb {

class DcbTransport {
 public:
  virtual ~DcbTransport() = default;
  // vecRequest holds one RTM_GETDCB message (its sequence number and port
  // are the transport's to set). 0 with vecReply holding the kernel's reply
  // message (header included); otherwise the negative errno the kernel
  // answered with (-ENODEV, -EOPNOTSUPP, ...) or that the socket gave.
  virtual int Exchange(std::vector<std::uint8_t>& vecRequest, std::vector<std::uint8_t>& vecReply) = 0;
};

}  // namespace kaveldcb
