#include "tools/fcoeagent/Progress.h"

#include <unistd.h>

#include <cstdio>

Progress::Progress(bool bForPeople) : m_bActive(bForPeople && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { Done(); }

void Progress::Show(const std::string& strText) {
  if (!m_bActive) {
    return;
  }
  // Back to the start of the line, the text, and the rest of the line cleared.
  std::fprintf(stderr, "\r%s\033[K", strText.c_str());
  std::fflush(stderr);
  m_bShown = true;
}

void Progress::Done() {
  if (m_bShown) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_bShown = false;
  }
}
