// The object's layout and naming are those of the agent's named mutexes
// (docs/hbaapi.md): a magic word, a reserved word, then a robust
// process-shared pthread mutex whose owner field holds the owning thread id.
#include "tools/fcoeagent/MutexOwner.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace {

constexpr std::uint32_t kBlockMagic = 0x544D5831;

struct SharedBlock {
  std::uint32_t dwMagic;
  std::uint32_t dwReserved;
  pthread_mutex_t mutex;
};

void AppendMapped(std::string& strOut, char32_t ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-') {
    strOut += static_cast<char>(ch);
    return;
  }
  if (ch == '\\') {
    strOut += '.';
    return;
  }
  std::string strUtf8;
  if (ch < 0x80) {
    strUtf8 += static_cast<char>(ch);
  } else if (ch < 0x800) {
    strUtf8 += static_cast<char>(0xC0 | (ch >> 6));
    strUtf8 += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    strUtf8 += static_cast<char>(0xE0 | (ch >> 12));
    strUtf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    strUtf8 += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    strUtf8 += static_cast<char>(0xF0 | ((ch >> 18) & 0x07));
    strUtf8 += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    strUtf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    strUtf8 += static_cast<char>(0x80 | (ch & 0x3F));
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : strUtf8) {
    const auto byte = static_cast<unsigned char>(c);
    strOut += '%';
    strOut += kHex[byte >> 4];
    strOut += kHex[byte & 0x0F];
  }
}

std::string ObjectNameOf(const std::wstring& strName) {
  std::string strObject = "/tovmtx.";
  const char* pszNs = std::getenv("TOV_MUTEX_NAMESPACE");
  if (pszNs != nullptr && *pszNs != '\0') {
    for (const char* p = pszNs; *p != '\0'; ++p) {
      AppendMapped(strObject, static_cast<unsigned char>(*p));
    }
    strObject += '@';
  }
  for (wchar_t wc : strName) {
    AppendMapped(strObject, static_cast<char32_t>(wc));
  }
  return strObject;
}

// The thread id of the owner; 0 when the object is missing or free.
pid_t ReadOwner(const std::string& strObject) {
  const int fd = shm_open(strObject.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    return 0;
  }
  struct stat st {};
  pid_t tid = 0;
  if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= sizeof(SharedBlock)) {
    void* pMap = mmap(nullptr, sizeof(SharedBlock), PROT_READ, MAP_SHARED, fd, 0);
    if (pMap != MAP_FAILED) {
      const auto* pBlock = static_cast<const SharedBlock*>(pMap);
      if (pBlock->dwMagic == kBlockMagic) {
        tid = __atomic_load_n(&pBlock->mutex.__data.__owner, __ATOMIC_ACQUIRE);
      }
      munmap(pMap, sizeof(SharedBlock));
    }
  }
  close(fd);
  return tid;
}

// The process of a thread from /proc: its Tgid and command name.
pid_t ProcessOfThread(pid_t tid, std::string& strCommand) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  std::string strLine;
  pid_t pid = 0;
  while (std::getline(status, strLine)) {
    if (strLine.rfind("Name:", 0) == 0) {
      strCommand = strLine.substr(strLine.find_first_not_of(" \t", 5));
    } else if (strLine.rfind("Tgid:", 0) == 0) {
      pid = static_cast<pid_t>(std::atol(strLine.c_str() + 5));
    }
  }
  return pid;
}

}  // namespace

MutexOwner::MutexOwner(const std::wstring& strMutexName) : m_strObject(ObjectNameOf(strMutexName)) {
  m_tidOwner = ReadOwner(m_strObject);
  if (m_tidOwner > 0) {
    m_pidOwner = ProcessOfThread(m_tidOwner, m_strCommand);
  }
}

std::string MutexOwner::Holder() const {
  if (m_pidOwner == 0) {
    return "thread " + std::to_string(m_tidOwner) + ", which has ended";
  }
  return "process " + std::to_string(m_pidOwner) + (m_strCommand.empty() ? "" : " (" + m_strCommand + ")");
}
