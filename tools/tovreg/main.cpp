// tovreg: reads and changes the agent's key store from the command line.
// Exit status: 0 done, 1 the store refused or lacks what was asked, 2 bad
// usage, 3 a .reg file that cannot be read.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "FcoeAgentVersion.h"
#include "platform/KeyStore.h"
#include "platform/Utf8.h"
#include "tools/tovreg/RegFileReader.h"
#include "tools/tovreg/RegFileWriter.h"
#include "tools/tovreg/RegStore.h"
#include "tools/tovreg/RegText.h"
#include "tools/tovreg/ValueText.h"

namespace {

// Turns one command line into one operation on a key store and reports the outcome as text plus an
// exit status. Run parses the arguments, opens the store and hands it with the parsed key to one
// command function, whose return value travels back through main as the process status. Results go
// to standard output and errors to standard error, so output can be piped. Store errors pass
// through Failed, which reads the global store path, so Run sets that path before it calls a
// command.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBadFile = 3;

// Codes without a text of their own still show their number, so a code of 1234 prints as "error
// 1234".
std::string CodeText(LONG lCode) {
  switch (lCode) {
    case ERROR_FILE_NOT_FOUND:
      return "not found";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_INVALID_PARAMETER:
      return "invalid name or path";
    case ERROR_BUSY:
      return "the store is busy";
    case ERROR_REGISTRY_CORRUPT:
      return "the store file is damaged or not a key store";
    case ERROR_REGISTRY_IO_FAILED:
      return "the store file could not be read or written";
    case ERROR_DISK_FULL:
      return "the disk is full";
    case ERROR_CHILD_MUST_BE_VOLATILE:
      return "a volatile key takes only volatile subkeys";
    default:
      return "error " + std::to_string(lCode);
  }
}

// Set once in Run before the store is opened; Failed reads it for its messages and for its checks
// on the store's folder and permissions.
std::string g_strStorePath;

// Returns kExitFailed on every path, so a command can end with "return Failed(...)". The order of
// the checks matters: a folder problem is reported first and hides lCode, then a denial on the
// file, and only then the plain text of the code.
int Failed(const std::string& strWhat, LONG lCode) {
  // A store whose folder is missing fails every call; saying which folder
  // tells the administrator what to make.
  const std::string strFolderProblem = tov::platform::KeyStoreFolderProblem(g_strStorePath);
  if (!strFolderProblem.empty()) {
    std::cerr << "tovreg: " << strWhat << ": " << strFolderProblem << " (store " << g_strStorePath << ")\n";
    return kExitFailed;
  }
  // The store refuses some changes itself (a key with subkeys); only where
  // the kernel refused this user the file is the user told to be root.
  if (const std::string strDenied = tov::platform::KeyStoreDeniedText(g_strStorePath);
      lCode == ERROR_ACCESS_DENIED && !strDenied.empty()) {
    std::cerr << "tovreg: " << strWhat << ": permission denied on the store " << g_strStorePath
              << "; changing it needs root\n";
    return kExitFailed;
  }
  std::cerr << "tovreg: " << strWhat << ": " << CodeText(lCode) << " in the store " << g_strStorePath << "\n";
  return kExitFailed;
}

struct KeyArg {
  HKEY hRoot = nullptr;
  std::wstring strPath;
  // The key as the user typed it, kept for error messages; hRoot and strPath are what the store
  // calls use.
  std::string strText;
};

bool ToWide(const std::string& strIn, std::wstring& strOut) { return tov::platform::utf8::FromUtf8(strIn, strOut); }

// Prints its own message on failure, so callers only return kExitUsage. A root alone has depth 0
// and passes; HKEY_LOCAL_MACHINE\SOFTWARE\A leaves the path SOFTWARE\A, which is depth 2. A path
// of exactly kMaxKeyDepth levels is still accepted.
bool ParseKeyArg(const std::string& strText, KeyArg& key) {
  std::wstring strWide;
  key.strText = strText;
  if (ToWide(strText, strWide) && tovreg::ParseKeyName(strWide, key.hRoot, key.strPath)) {
    if (tovreg::KeyDepth(key.strPath) <= tovreg::kMaxKeyDepth) return true;
    std::cerr << "tovreg: the key is more than " << tovreg::kMaxKeyDepth << " levels deep\n";
    return false;
  }
  std::cerr << "tovreg: not a key name (ROOT\\path, e.g. HKEY_LOCAL_MACHINE\\SOFTWARE): " << strText << "\n";
  return false;
}

int Import(tovreg::CRegStore& store, const std::string& strFile) {
  std::ifstream file(strFile, std::ios::binary);
  if (!file) {
    std::cerr << "tovreg: cannot read " << strFile << "\n";
    return kExitBadFile;
  }
  // The bytes stay undecoded here because the reader picks the encoding from them. The extra
  // parentheses around the first iterator keep this from being parsed as a function declaration.
  std::string strBytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  tovreg::RegDocument doc;
  std::string strError;
  if (!tovreg::CRegFileReader::Parse(strBytes, doc, strError)) {
    std::cerr << "tovreg: " << strFile << ": " << strError << "; nothing was imported\n";
    return kExitBadFile;
  }
  int nLine = 0;
  LONG lResult = store.Import(doc, nLine);
  if (lResult == ERROR_SUCCESS) return 0;
  return Failed(strFile + (nLine > 0 ? ": line " + std::to_string(nLine) : std::string()) + "; nothing was imported",
                lResult);
}

int Export(tovreg::CRegStore& store, const std::string& strKey, const std::string& strOutput) {
  KeyArg key;
  // Without a key argument, key.hRoot stays null, which CRegStore::Export takes as every root that
  // holds anything.
  if (!strKey.empty() && !ParseKeyArg(strKey, key)) return kExitUsage;
  tovreg::RegDocument doc;
  LONG lResult = store.Export(key.hRoot, key.strPath, doc);
  if (lResult != ERROR_SUCCESS) return Failed(strKey.empty() ? "export" : strKey, lResult);
  std::string strText;
  std::string strError;
  // The whole text is built before the output file is opened, since opening truncates it: a failed
  // store read or an entry that cannot be written leaves an existing file as it was.
  if (!tovreg::CRegFileWriter::Write(doc, strText, strError)) {
    std::cerr << "tovreg: " << strError << "\n";
    return kExitFailed;
  }
  if (strOutput.empty()) {
    std::cout << strText;
    return std::cout.flush() ? 0 : kExitFailed;
  }
  std::ofstream file(strOutput, std::ios::binary | std::ios::trunc);
  // Streams buffer their output, so a write error such as a full disk may show only at the flush;
  // without that check the command could report success for a cut-off file.
  if (!(file << strText) || !file.flush()) {
    std::cerr << "tovreg: cannot write " << strOutput << "\n";
    return kExitFailed;
  }
  return 0;
}

bool PrintValue(const tovreg::RegValueEntry& value) {
  std::wstring strLine;
  std::string strError;
  if (!tovreg::CRegFileWriter::FormatValue(value, strLine, strError)) {
    std::cerr << "tovreg: " << strError << "\n";
    return false;
  }
  std::cout << tovreg::ToUtf8(strLine) << "\n";
  return true;
}

// A null pstrValue asks for all values of the key, while a pointer to an empty string asks for the
// default value.
int Get(tovreg::CRegStore& store, const KeyArg& key, const std::string* pstrValue) {
  std::vector<tovreg::RegValueEntry> vecValues;
  if (pstrValue != nullptr) {
    std::wstring strName;
    tovreg::RegValueEntry value;
    if (!ToWide(*pstrValue, strName)) return kExitUsage;
    // Fills in the name as stored, so the printed line may differ in case from what was typed.
    LONG lResult = store.ReadValue(key.hRoot, key.strPath, strName, value);
    if (lResult != ERROR_SUCCESS) return Failed(key.strText + " \"" + *pstrValue + "\"", lResult);
    vecValues.push_back(value);
  } else {
    // Filled by position, in the field order of RegKeyEntry: line, root, path, delete flag,
    // values. ReadValues finds the key by root and path and fills the last field.
    tovreg::RegKeyEntry entry{0, key.hRoot, key.strPath, false, {}};
    LONG lResult = store.ReadValues(entry);
    if (lResult != ERROR_SUCCESS) return Failed(key.strText, lResult);
    vecValues = entry.vecValues;
  }
  for (const tovreg::RegValueEntry& value : vecValues) {
    if (!PrintValue(value)) return kExitFailed;
  }
  return 0;
}

int Set(tovreg::CRegStore& store, const KeyArg& key, const std::string& strName, const std::string& strType,
        const std::string& strData) {
  tovreg::RegValueEntry value;
  std::wstring strWideData;
  std::string strError;
  if (!ToWide(strName, value.strName) || !ToWide(strData, strWideData)) return kExitUsage;
  // Type and data are checked before the store is touched, so a bad number or unknown type creates
  // no key.
  if (!tovreg::ParseTypedData(strType, strWideData, value, strError)) {
    std::cerr << "tovreg: " << strError << "\n";
    return kExitUsage;
  }
  LONG lResult = store.WriteValue(key.hRoot, key.strPath, value);
  return lResult == ERROR_SUCCESS ? 0 : Failed(key.strText + " \"" + strName + "\"", lResult);
}

// A null pstrValue deletes the key with its whole tree; a pointer to an empty string deletes only
// the default value. Callers must keep the two apart.
int Delete(tovreg::CRegStore& store, const KeyArg& key, const std::string* pstrValue) {
  if (pstrValue == nullptr) {
    LONG lResult = store.DeleteTree(key.hRoot, key.strPath);
    return lResult == ERROR_SUCCESS ? 0 : Failed(key.strText, lResult);
  }
  std::wstring strName;
  if (!ToWide(*pstrValue, strName)) return kExitUsage;
  LONG lResult = store.DeleteValue(key.hRoot, key.strPath, strName);
  return lResult == ERROR_SUCCESS ? 0 : Failed(key.strText + " \"" + *pstrValue + "\"", lResult);
}

int List(tovreg::CRegStore& store, const KeyArg& key) {
  std::vector<std::wstring> vecNames;
  LONG lResult = store.ListSubKeys(key.hRoot, key.strPath, vecNames);
  if (lResult != ERROR_SUCCESS) return Failed(key.strText, lResult);
  // An empty list prints nothing and still counts as success.
  for (const std::wstring& strName : vecNames) std::cout << tovreg::ToUtf8(strName) << "\n";
  return 0;
}

int Run(int argc, char** argv) {
  CLI::App app{"Reads and changes the FcoeAgent key store."};
  app.set_version_flag("--version", "tovreg " FCOEAGENT_VERSION);
  // Exactly one subcommand must be given, which the dispatch at the end of Run relies on.
  app.require_subcommand(1);
  std::string strStore;
  app.add_option("--store", strStore,
                 "store file (default: $TOV_REGISTRY, else " + std::string(tov::platform::kDefaultKeyStorePath) + ")");
  // Shared by the subcommands; since only one of them runs, their options cannot overwrite each
  // other.
  std::string strFile, strKey, strValue, strType, strData, strOutput;

  CLI::App* pImport = app.add_subcommand("import", "apply a .reg file, all of it or nothing");
  pImport->add_option("FILE", strFile, ".reg file")->required();
  CLI::App* pExport = app.add_subcommand("export", "write keys as a .reg file (version 5.00, UTF-8)");
  pExport->add_option("KEY", strKey, "key to export with everything below it (default: all)");
  pExport->add_option("-o,--output", strOutput, "file to write instead of standard output");
  CLI::App* pGet = app.add_subcommand("get", "print a value, or all values of a key");
  pGet->add_option("KEY", strKey)->required();
  CLI::Option* pGetValue = pGet->add_option("VALUE", strValue, "value name (\"\" for the default value)");
  CLI::App* pSet = app.add_subcommand("set", "set a value, creating its key");
  pSet->add_option("KEY", strKey)->required();
  pSet->add_option("VALUE", strValue, "value name (\"\" for the default value)")->required();
  pSet->add_option("TYPE", strType,
                   "REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (texts split by \\0), REG_DWORD, "
                   "REG_QWORD, REG_BINARY or REG_NONE (hex bytes)")
      ->required();
  pSet->add_option("DATA", strData)->required();
  CLI::App* pDelete = app.add_subcommand("delete", "delete a value, or a key with everything below it");
  pDelete->add_option("KEY", strKey)->required();
  CLI::Option* pDeleteValue = pDelete->add_option("VALUE", strValue, "value name (\"\" for the default value)");
  CLI::App* pList = app.add_subcommand("list", "print the names of a key's subkeys");
  pList->add_option("KEY", strKey)->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Prints the help, version or error text. Help and version arrive as exceptions too, but with
    // code 0; the library's other codes are folded into kExitUsage to keep the tool's own set of
    // statuses.
    int nExit = app.exit(e);
    return nExit == 0 ? 0 : kExitUsage;
  }

  g_strStorePath = strStore.empty() ? tov::platform::KeyStorePath() : strStore;
  std::unique_ptr<tov::platform::KeyStore> spStore = tov::platform::OpenKeyStore(g_strStorePath);
  // Holds only a reference, so spStore is declared first and outlives it.
  tovreg::CRegStore store(*spStore);
  if (pImport->parsed()) return Import(store, strFile);
  // Runs before the key is parsed because its key is optional, and import has none.
  if (pExport->parsed()) return Export(store, strKey, strOutput);
  KeyArg key;
  if (!ParseKeyArg(strKey, key)) return kExitUsage;
  // The option's count, not the text, tells whether a value was named: "get KEY" and "get KEY ''"
  // both leave strValue empty, but only the second has a count of 1.
  if (pGet->parsed()) return Get(store, key, pGetValue->count() > 0 ? &strValue : nullptr);
  if (pSet->parsed()) return Set(store, key, strValue, strType, strData);
  if (pDelete->parsed()) return Delete(store, key, pDeleteValue->count() > 0 ? &strValue : nullptr);
  return List(store, key);
}

}  // namespace

int main(int argc, char** argv) {
  // An exception that left main would end the tool through std::terminate,
  // without a message and without closing the store; report it instead.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tovreg: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "tovreg: unexpected failure\n";
  }
  // Reached only after a caught exception, since Run's result returns from inside the try block.
  return kExitFailed;
}
