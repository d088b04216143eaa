/*
 * Carries registry documents into and out of a key store and offers single operations on keys and
 * values. Import sends each entry through ApplyKey inside one transaction; Export looks up the
 * stored spelling of the path and then walks the tree. Removal and export share the walk:
 * PushFrame opens a key and lists its subkeys on an explicit stack, and the loops in RemoveTree
 * and ExportTree decide what happens when a frame is finished. Handles belong to OpenedKey
 * objects, so leaving early on an error closes them.
 */
#include "tools/tovreg/RegStore.h"

#include <algorithm>
#include <memory>

#include "platform/KeyNames.h"

namespace tovreg {
namespace {

// An open key, closed when the scope ends.
class OpenedKey {
 public:
  explicit OpenedKey(tov::platform::KeyStore& store) : m_store(store) {}
  ~OpenedKey() {
    // m_hKey is null when nothing was opened. Open or create through an object just once: a second
    // call would overwrite the first handle, which would then stay open.
    if (m_hKey != nullptr) m_store.CloseKey(m_hKey);
  }
  // A copy would close the same handle a second time.
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  LONG Open(HKEY hParent, const std::wstring& strPath, bool bWrite = false) {
    return m_store.OpenKey(hParent, strPath.c_str(), bWrite, &m_hKey);
  }
  LONG Create(HKEY hParent, const std::wstring& strPath) {
    return m_store.CreateKey(hParent, strPath.c_str(), true, false, &m_hKey, nullptr);
  }
  HKEY Get() const { return m_hKey; }

 private:
  tov::platform::KeyStore& m_store;
  HKEY m_hKey = nullptr;
};

// The order in which a full export writes the roots.
const HKEY kRoots[] = {HKEY_CLASSES_ROOT,     HKEY_CURRENT_USER,   HKEY_LOCAL_MACHINE, HKEY_USERS,
                       HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA};

}  // namespace

// One open key of a tree walk and the subkeys still to visit. A walk keeps
// its frames in a vector rather than on the call stack, so no depth of tree
// can overflow the stack.
struct CRegStore::WalkFrame {
  explicit WalkFrame(tov::platform::KeyStore& store) : key(store) {}
  OpenedKey key;
  std::wstring strName;    // relative to the key of the frame below
  size_t nPathLength = 0;  // the walk's path length before this key's name was added
  // Listed in full when the frame is pushed, so deleting children later cannot shift an
  // enumeration that is still running.
  std::vector<std::wstring> vecChildren;
  // Index of the next child to visit; equal to vecChildren.size() once all have been visited.
  size_t nNext = 0;
};

namespace {

// The key that holds the top frame's key: the frame below it, or hTop for the first frame. Call it
// before the top frame is popped.
HKEY ParentOf(const std::vector<std::unique_ptr<CRegStore::WalkFrame>>& stack, HKEY hTop) {
  return stack.size() > 1 ? stack[stack.size() - 2]->key.Get() : hTop;
}

}  // namespace

LONG CRegStore::Import(const RegDocument& doc, int& nLine) {
  nLine = 0;
  return m_store.RunAtomically(HKEY_LOCAL_MACHINE, [&] {
    for (const RegKeyEntry& key : doc.vecKeys) {
      LONG lResult = ApplyKey(key, nLine);
      if (lResult != ERROR_SUCCESS) return lResult;
    }
    // ApplyKey leaves the number of the last line it handled. It is cleared so that a failure
    // after all entries were applied is not blamed on that line.
    nLine = 0;
    return ERROR_SUCCESS;
  });
}

LONG CRegStore::ApplyKey(const RegKeyEntry& key, int& nLine) {
  // nLine is set before each step that can fail, so when the result is an error it already names
  // the right entry.
  nLine = key.nLine;
  if (key.bDelete) {
    LONG lResult = RemoveTree(key.hRoot, key.strPath);
    return lResult == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : lResult;
  }
  OpenedKey opened(m_store);
  LONG lResult = opened.Create(key.hRoot, key.strPath);
  // The first failure ends the loop with nLine still at the failing value.
  for (size_t i = 0; lResult == ERROR_SUCCESS && i < key.vecValues.size(); ++i) {
    const RegValueEntry& value = key.vecValues[i];
    nLine = value.nLine;
    if (value.bDelete) {
      lResult = m_store.DeleteValue(opened.Get(), value.strName.c_str());
      if (lResult == ERROR_FILE_NOT_FOUND) lResult = ERROR_SUCCESS;
    } else {
      lResult = m_store.SetValue(opened.Get(), value.strName.c_str(), value.dwType, value.vecData.data(),
                                 static_cast<DWORD>(value.vecData.size()));
    }
  }
  return lResult;
}

LONG CRegStore::DeleteTree(HKEY hParent, const std::wstring& strPath) {
  // Import calls RemoveTree directly, since it already runs in its own transaction; this is the
  // entry point for a deletion on its own.
  return m_store.RunAtomically(hParent, [&] { return RemoveTree(hParent, strPath); });
}

// Deletes children before their parent: a key is deleted once its frame has
// visited all its subkeys and been closed.
LONG CRegStore::RemoveTree(HKEY hParent, const std::wstring& strPath) {
  WalkStack stack;
  LONG lResult = PushFrame(stack, hParent, strPath);
  while (lResult == ERROR_SUCCESS && !stack.empty()) {
    WalkFrame& top = *stack.back();
    if (top.nNext < top.vecChildren.size()) {
      // The name passed here lies inside the top frame. It stays valid when the stack grows,
      // because the vector moves the pointers and not the frames themselves.
      lResult = PushFrame(stack, top.key.Get(), top.vecChildren[top.nNext++]);
      continue;
    }
    // Owner and name are taken first, because pop_back destroys the frame and closes its key. The
    // owner's handle belongs to the frame below, or to the caller, and stays open. For the first
    // frame the name is the whole strPath.
    const HKEY hOwner = ParentOf(stack, hParent);
    const std::wstring strName = std::move(top.strName);
    stack.pop_back();
    lResult = m_store.DeleteKey(hOwner, strName.c_str());
  }
  return lResult;
}

LONG CRegStore::PushFrame(WalkStack& stack, HKEY hParent, const std::wstring& strName) {
  auto spFrame = std::make_unique<WalkFrame>(m_store);
  spFrame->strName = strName;
  LONG lResult = spFrame->key.Open(hParent, strName);
  if (lResult == ERROR_SUCCESS) lResult = SubKeysOf(spFrame->key.Get(), spFrame->vecChildren);
  // The frame goes on the stack only when the key was opened and its subkeys listed. Otherwise it
  // is destroyed here, which closes the key, and the stack is unchanged.
  if (lResult == ERROR_SUCCESS) stack.push_back(std::move(spFrame));
  return lResult;
}

LONG CRegStore::Export(HKEY hRoot, const std::wstring& strPath, RegDocument& doc) {
  if (hRoot != nullptr) {
    std::wstring strStored;
    // The document gets its key names from this path, so it must have the stored spelling before
    // the walk starts.
    LONG lResult = StoredPath(hRoot, strPath, strStored);
    return lResult == ERROR_SUCCESS ? ExportTree(hRoot, strStored, doc) : lResult;
  }
  for (HKEY hEachRoot : kRoots) {
    // Each root goes into a document of its own first, so that it can be left out if it proves
    // empty.
    RegDocument tree;
    LONG lResult = Export(hEachRoot, L"", tree);
    if (lResult == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // no store file yet: nothing in it
    if (lResult != ERROR_SUCCESS) return lResult;
    // A tree always contains its top key, so a single entry without values means that the root
    // holds nothing.
    bool bEmpty = tree.vecKeys.size() == 1 && tree.vecKeys[0].vecValues.empty();
    if (!bEmpty) doc.vecKeys.insert(doc.vecKeys.end(), tree.vecKeys.begin(), tree.vecKeys.end());
  }
  return ERROR_SUCCESS;
}

// Parents before children, each key's subkeys in the store's order. One path
// text grows and shrinks with the walk, so deep trees cost no copies of it.
LONG CRegStore::ExportTree(HKEY hRoot, const std::wstring& strPath, RegDocument& doc) {
  WalkStack stack;
  std::wstring strWalkPath = strPath;
  LONG lResult = ExportFrame(stack, hRoot, hRoot, strPath, strWalkPath, doc);
  while (lResult == ERROR_SUCCESS && !stack.empty()) {
    WalkFrame& top = *stack.back();
    if (top.nNext == top.vecChildren.size()) {
      // Takes the finished key's name off the path again: with A as the starting point, child B
      // makes it A\B, and the cut to length 1 restores A.
      strWalkPath.resize(top.nPathLength);
      stack.pop_back();
      continue;
    }
    const std::wstring& strChild = top.vecChildren[top.nNext++];
    lResult = ExportFrame(stack, top.key.Get(), hRoot, strChild, strWalkPath, doc);
  }
  return lResult;
}

LONG CRegStore::ExportFrame(WalkStack& stack, HKEY hParent, HKEY hRoot, const std::wstring& strName,
                            std::wstring& strWalkPath, RegDocument& doc) {
  // For the first frame strWalkPath already holds the starting path, so nothing is appended. When
  // a root itself is exported that path is empty, and its children get no leading backslash.
  const size_t nPathLength = stack.empty() ? 0 : strWalkPath.size();
  if (!stack.empty()) {
    if (!strWalkPath.empty()) strWalkPath += L'\\';
    strWalkPath += strName;
  }
  LONG lResult = PushFrame(stack, hParent, strName);
  if (lResult != ERROR_SUCCESS) return lResult;
  // back() is the new frame only after PushFrame has succeeded.
  stack.back()->nPathLength = nPathLength;
  RegKeyEntry key;
  key.hRoot = hRoot;
  key.strPath = strWalkPath;
  lResult = ValuesOf(stack.back()->key.Get(), key.vecValues);
  // The key is added before the walk goes on to its children, which puts parents first in the
  // document.
  if (lResult == ERROR_SUCCESS) doc.vecKeys.push_back(std::move(key));
  return lResult;
}

// Reads each value in two calls: EnumValue gives name, type and data size, then QueryValue fetches
// the data into a buffer of that size. Values are appended, and those already read stay in
// vecValues if a later one fails.
LONG CRegStore::ValuesOf(HKEY hKey, std::vector<RegValueEntry>& vecValues) {
  std::vector<wchar_t> vecName(tov::platform::kMaxValueNameChars + 1);
  for (DWORD dwIndex = 0;; ++dwIndex) {
    RegValueEntry value;
    // Goes in as the buffer size and comes back as the length of the name, so it has to be set
    // anew in each round.
    DWORD cchName = static_cast<DWORD>(vecName.size());
    DWORD cbData = 0;
    LONG lResult = m_store.EnumValue(hKey, dwIndex, vecName.data(), &cchName, &value.dwType, nullptr, &cbData);
    if (lResult == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (lResult != ERROR_SUCCESS) return lResult;
    value.strName.assign(vecName.data(), cchName);
    value.vecData.resize(cbData);
    lResult = m_store.QueryValue(hKey, value.strName.c_str(), &value.dwType, value.vecData.data(), &cbData);
    if (lResult != ERROR_SUCCESS) return lResult;
    // Cut to the size reported by the second call, in case the value became shorter in between.
    value.vecData.resize(cbData);
    vecValues.push_back(std::move(value));
  }
}

LONG CRegStore::SubKeysOf(HKEY hKey, std::vector<std::wstring>& vecNames) {
  wchar_t szName[tov::platform::kMaxKeyNameChars + 1];
  for (DWORD dwIndex = 0;; ++dwIndex) {
    // Reset in each round, because EnumKey replaces it with the length of the name just read.
    DWORD cchName = tov::platform::kMaxKeyNameChars + 1;
    LONG lResult = m_store.EnumKey(hKey, dwIndex, szName, &cchName);
    if (lResult == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (lResult != ERROR_SUCCESS) return lResult;
    vecNames.emplace_back(szName, cchName);
  }
}

// Finds the spelling one level at a time: it lists the subkeys under the part found so far and
// takes the child whose folded name matches. If the store has Software\Foo, then software\foo
// grows from nothing to Software and then to Software\Foo. On failure strStored may hold just the
// first levels.
LONG CRegStore::StoredPath(HKEY hRoot, const std::wstring& strPath, std::wstring& strStored) {
  std::vector<std::wstring> vecNames;
  LONG lResult = tov::platform::SplitKeyPath(strPath.c_str(), vecNames);
  strStored.clear();
  for (size_t i = 0; lResult == ERROR_SUCCESS && i < vecNames.size(); ++i) {
    std::vector<std::wstring> vecChildren;
    lResult = ListSubKeys(hRoot, strStored, vecChildren);
    if (lResult != ERROR_SUCCESS) break;
    const std::wstring strFolded = tov::platform::FoldName(vecNames[i]);
    auto it = std::find_if(vecChildren.begin(), vecChildren.end(), [&](const std::wstring& strChild) {
      return tov::platform::FoldName(strChild) == strFolded;
    });
    if (it == vecChildren.end()) return ERROR_FILE_NOT_FOUND;
    if (!strStored.empty()) strStored += L'\\';
    strStored += *it;
  }
  return lResult;
}

// Compares folded names until one matches. Type and data are not requested, since just the name is
// needed.
LONG CRegStore::StoredValueName(HKEY hKey, const std::wstring& strName, std::wstring& strStored) {
  const std::wstring strFolded = tov::platform::FoldName(strName);
  std::vector<wchar_t> vecName(tov::platform::kMaxValueNameChars + 1);
  for (DWORD dwIndex = 0;; ++dwIndex) {
    DWORD cchName = static_cast<DWORD>(vecName.size());
    LONG lResult = m_store.EnumValue(hKey, dwIndex, vecName.data(), &cchName, nullptr, nullptr, nullptr);
    if (lResult == ERROR_NO_MORE_ITEMS) return ERROR_FILE_NOT_FOUND;
    if (lResult != ERROR_SUCCESS) return lResult;
    std::wstring strEach(vecName.data(), cchName);
    if (tov::platform::FoldName(strEach) == strFolded) {
      strStored = std::move(strEach);
      return ERROR_SUCCESS;
    }
  }
}

// Appends to key.vecValues without clearing it, and leaves key.strPath as the caller spelled it.
LONG CRegStore::ReadValues(RegKeyEntry& key) {
  OpenedKey opened(m_store);
  LONG lResult = opened.Open(key.hRoot, key.strPath);
  return lResult == ERROR_SUCCESS ? ValuesOf(opened.Get(), key.vecValues) : lResult;
}

LONG CRegStore::ReadValue(HKEY hRoot, const std::wstring& strPath, const std::wstring& strName, RegValueEntry& value) {
  OpenedKey opened(m_store);
  LONG lResult = opened.Open(hRoot, strPath);
  DWORD cbData = 0;
  // The first query asks for the size alone and ends the call early if the value does not exist.
  if (lResult == ERROR_SUCCESS) lResult = m_store.QueryValue(opened.Get(), strName.c_str(), nullptr, nullptr, &cbData);
  if (lResult != ERROR_SUCCESS) return lResult;
  // Shown as stored; the name as given only if it went away meanwhile.
  if (StoredValueName(opened.Get(), strName, value.strName) != ERROR_SUCCESS) value.strName = strName;
  value.vecData.resize(cbData);
  lResult = m_store.QueryValue(opened.Get(), strName.c_str(), &value.dwType, value.vecData.data(), &cbData);
  value.vecData.resize(cbData);
  return lResult;
}

LONG CRegStore::WriteValue(HKEY hRoot, const std::wstring& strPath, const RegValueEntry& value) {
  // Creating the key and setting the value form one transaction. The key is closed when the lambda
  // returns, before RunAtomically finishes.
  return m_store.RunAtomically(hRoot, [&] {
    OpenedKey opened(m_store);
    LONG lResult = opened.Create(hRoot, strPath);
    if (lResult != ERROR_SUCCESS) return lResult;
    return m_store.SetValue(opened.Get(), value.strName.c_str(), value.dwType, value.vecData.data(),
                            static_cast<DWORD>(value.vecData.size()));
  });
}

LONG CRegStore::DeleteValue(HKEY hRoot, const std::wstring& strPath, const std::wstring& strName) {
  OpenedKey opened(m_store);
  LONG lResult = opened.Open(hRoot, strPath, true);
  // The store's result is returned as it is; unlike in ApplyKey, a missing value is not turned
  // into success.
  return lResult == ERROR_SUCCESS ? m_store.DeleteValue(opened.Get(), strName.c_str()) : lResult;
}

LONG CRegStore::ListSubKeys(HKEY hRoot, const std::wstring& strPath, std::vector<std::wstring>& vecNames) {
  OpenedKey opened(m_store);
  LONG lResult = opened.Open(hRoot, strPath);
  // Names are appended to vecNames, so pass an empty vector to get just this key's children.
  return lResult == ERROR_SUCCESS ? SubKeysOf(opened.Get(), vecNames) : lResult;
}

}  // namespace tovreg
