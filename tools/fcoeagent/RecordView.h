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
  nlohmann::ordered_json value;  // a string, a number, null or an array of strings
};
using Fields = std::vector<Field>;

// A table column: its heading for people and the field it shows.
struct Column {
  const char* pszHeading;
  const char* pszField;
};

std::string ToUtf8(const wchar_t* pszText);
std::string ToUtf8(const CTovString& str);
CTovString FromUtf8(const std::string& str);
// True when str is valid UTF-8 that converts to wide text.
bool IsValidUtf8(const std::string& str);
// Text without the blanks SCSI identification fields are padded with.
std::string Trimmed(const std::string& str);
// An FC address as people read it: six hexadecimal digits, "0x010203".
std::string FcIdText(unsigned long ulFcId);
// A capacity for people: below 1 MiB in bytes or KiB, above it the agent's
// own text; 0 is the agent's text for a value it could not read.
std::string CapacityText(unsigned long long ullBytes, const std::string& strAgentText);

Fields FieldsOf(const TOV_FCOE_HBA& record);
Fields FieldsOf(const TOV_FCOE_FABRIC& record);
Fields FieldsOf(const TOV_FCOE_PORT& record);
Fields FieldsOf(const TOV_FCOE_TARGET& record);
Fields FieldsOf(const TOV_FCOE_LUN& record);
Fields FieldsOf(const TOV_FCOE_VLAN& record);
Fields FieldsOf(const TOV_FCOE_STATISTICS& record);

nlohmann::ordered_json ToJson(const Fields& fields);
// The text JsonText(ToJson(fields), 2) gives, each line after the first
// nIndent spaces deeper, written field by field: a listing of many records
// then builds no JSON object per record. Field names are unique.
std::string ToJsonText(const Fields& fields, size_t nIndent);
// The text of a field for a table cell ("" when the record has no such field).
std::string CellOf(const Fields& fields, const std::string& strName);
