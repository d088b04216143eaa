// The English texts of the messages the agent returns from the virtual-port
// operations. The agent hands out ids, classes and insert strings only; the
// texts belong to its host.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FcoeAgent/TovMessage.h"

class MessageText {
 public:
  // mapAdapters: adapter information string -> adapter name, so that a
  // message names the adapters people know.
  explicit MessageText(std::map<std::string, std::string> mapAdapters = {});

  // The message's text with its inserts in place of %1, %2, ...; an unknown
  // id reads "Message 0x........" followed by its inserts.
  std::string Text(const TOV_MESSAGE& message) const;
  // The adapter names of the message's sources (the source itself when it
  // names no adapter this host knows; empty sources are left out).
  std::vector<std::string> Adapters(const TOV_MESSAGE& message) const;
  // One line for people: "eth2: <text>".
  std::string Line(const TOV_MESSAGE& message) const;
  nlohmann::ordered_json Json(const TOV_MESSAGE& message) const;

  // The text of an id with no inserts applied; empty for an unknown id.
  static std::string Template(std::uint32_t dwMessageId);

 private:
  std::map<std::string, std::string> m_mapAdapters;
};
