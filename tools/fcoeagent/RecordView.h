// How the fcoeagent host shows each record: an ordered list of named fields,
// used for the tables (a chosen subset) and for --json (all of them).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FcoeAgent/TovFcoeRecords.h"
#include "FcoeAgent/TovMessage.h"
#include "FcoeAgent/TovString.h"

struct Field {
  std::string strName;
  nlohmann::ordered_json value;  // a string or a number
};
using Fields = std::vector<Field>;

std::string ToUtf8(const wchar_t* pszText);
std::string ToUtf8(const CTovString& str);
CTovString FromUtf8(const std::string& str);

Fields FieldsOf(const TOV_FCOE_HBA& record);
Fields FieldsOf(const TOV_FCOE_FABRIC& record);
Fields FieldsOf(const TOV_FCOE_PORT& record);
Fields FieldsOf(const TOV_FCOE_TARGET& record);
Fields FieldsOf(const TOV_FCOE_LUN& record);
Fields FieldsOf(const TOV_FCOE_VLAN& record);
Fields FieldsOf(const TOV_FCOE_STATISTICS& record);
Fields FieldsOf(const TOV_MESSAGE& message);
// The columns of the statistics table.
std::vector<std::string> StatisticsColumns();

nlohmann::ordered_json ToJson(const Fields& fields);
// The text of a field for a table cell ("" when the record has no such field).
std::string CellOf(const Fields& fields, const std::string& strName);
