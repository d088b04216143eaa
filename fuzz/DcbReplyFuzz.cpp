// The DCB service's reading of what the kernel sends on any bytes: the
// transport's search of a received datagram for the reply, then the
// answers' parsing of that reply as the answer to each of their requests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linux/kaveldcbd/DcbNetlinkAnswers.h"
#include "linux/kaveldcbd/MnlDcbTransport.h"

namespace {

constexpr std::uint32_t kSeq = 1;
constexpr std::uint32_t kPort = 4242;
constexpr std::size_t kHeaderBytes = 16;    // struct nlmsghdr
constexpr std::size_t kCommandOffset = 17;  // dcbmsg.cmd, after the header and the family

// Answers every request with the one reply, made a reply to the request's
// command and sequence so that its attributes reach every reader.
class ReplayTransport final : public kaveldcb::DcbTransport {
 public:
  explicit ReplayTransport(std::vector<std::uint8_t> vecReply) : m_vecReply(std::move(vecReply)) {}
  int Exchange(std::vector<std::uint8_t>& vecRequest, std::vector<std::uint8_t>& vecReply) override {
    vecReply = m_vecReply;
    if (vecReply.size() > kCommandOffset && vecRequest.size() > kCommandOffset) {
      vecReply[kCommandOffset] = vecRequest[kCommandOffset];
    }
    return 0;
  }

 private:
  std::vector<std::uint8_t> m_vecReply;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  if (nSize > 32768) return 0;
  // A buffer exactly as long as the datagram, so that a read past it is caught.
  std::vector<std::uint8_t> vecReceived(pData, pData + nSize);
  std::vector<std::uint8_t> vecReply;
  const int r = kaveldcb::MnlDcbTransport::TakeReply(vecReceived.data(), vecReceived.size(), kSeq, kPort, vecReply);
  if (r != 0) {
    if (!vecReply.empty()) std::abort();
    return 0;
  }
  std::uint32_t dwLength = 0;
  if (vecReply.size() < kHeaderBytes || vecReply.size() > nSize) std::abort();
  std::memcpy(&dwLength, vecReply.data(), sizeof dwLength);
  if (dwLength != vecReply.size()) std::abort();

  ReplayTransport transport(vecReply);
  kaveldcb::DcbNetlinkAnswers answers(transport, [](const std::string&) {});
  answers.GetDcbConfig("eth0");
  answers.GetAppOperState("eth0", false);
  answers.GetPfcState("eth0");
  return 0;
}
