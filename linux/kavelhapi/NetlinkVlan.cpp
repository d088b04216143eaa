#include "linux/kavelhapi/NetlinkVlan.h"

#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kavel::linuxlib {
namespace {

struct VlanFound {
  bool bVlan = false;
  std::optional<std::uint16_t> id;
};

int OnVlanData(const nlattr* pAttr, void* pData) {
  if (mnl_attr_get_type(pAttr) == IFLA_VLAN_ID && mnl_attr_validate(pAttr, MNL_TYPE_U16) == 0) {
    static_cast<VlanFound*>(pData)->id = mnl_attr_get_u16(pAttr);
  }
  return MNL_CB_OK;
}

int OnLinkInfo(const nlattr* pAttr, void* pData) {
  auto* pFound = static_cast<VlanFound*>(pData);
  const int nType = mnl_attr_get_type(pAttr);
  if (nType == IFLA_INFO_KIND && mnl_attr_validate(pAttr, MNL_TYPE_STRING) == 0) {
    pFound->bVlan = std::strcmp(mnl_attr_get_str(pAttr), "vlan") == 0;
  } else if (nType == IFLA_INFO_DATA && mnl_attr_validate(pAttr, MNL_TYPE_NESTED) == 0) {
    mnl_attr_parse_nested(pAttr, OnVlanData, pData);
  }
  return MNL_CB_OK;
}

int OnLinkAttribute(const nlattr* pAttr, void* pData) {
  if (mnl_attr_get_type(pAttr) == IFLA_LINKINFO && mnl_attr_validate(pAttr, MNL_TYPE_NESTED) == 0) {
    mnl_attr_parse_nested(pAttr, OnLinkInfo, pData);
  }
  return MNL_CB_OK;
}

int OnMessage(const nlmsghdr* pMessage, void* pData) {
  if (pMessage->nlmsg_type != RTM_NEWLINK) return MNL_CB_OK;
  return mnl_attr_parse(pMessage, sizeof(ifinfomsg), OnLinkAttribute, pData);
}

}  // namespace

std::optional<std::uint16_t> NetlinkVlanId(const std::string& strDevice) {
  if (strDevice.empty() || strDevice.size() >= IFNAMSIZ) return std::nullopt;
  std::unique_ptr<mnl_socket, int (*)(mnl_socket*)> socket(mnl_socket_open(NETLINK_ROUTE), mnl_socket_close);
  if (!socket) return std::nullopt;
  const timeval timeout{1, 0};
  if (setsockopt(mnl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) != 0) {
    return std::nullopt;
  }
  std::vector<char> buffer(static_cast<size_t>(MNL_SOCKET_BUFFER_SIZE));
  nlmsghdr* pRequest = mnl_nlmsg_put_header(buffer.data());
  pRequest->nlmsg_type = RTM_GETLINK;
  pRequest->nlmsg_flags = NLM_F_REQUEST;
  const auto dwSeq = static_cast<unsigned int>(time(nullptr));
  pRequest->nlmsg_seq = dwSeq;
  auto* pInfo = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(pRequest, sizeof(ifinfomsg)));
  pInfo->ifi_family = AF_UNSPEC;
  mnl_attr_put_strz(pRequest, IFLA_IFNAME, strDevice.c_str());
  if (mnl_socket_sendto(socket.get(), pRequest, pRequest->nlmsg_len) < 0) return std::nullopt;
  const ssize_t nReceived = mnl_socket_recvfrom(socket.get(), buffer.data(), buffer.size());
  if (nReceived <= 0) return std::nullopt;
  VlanFound found;
  const unsigned int dwPort = mnl_socket_get_portid(socket.get());
  if (mnl_cb_run(buffer.data(), static_cast<size_t>(nReceived), dwSeq, dwPort, OnMessage, &found) < 0) {
    return std::nullopt;
  }
  return found.bVlan ? found.id : std::nullopt;
}

}  // namespace kavel::linuxlib
