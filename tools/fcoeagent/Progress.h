// A progress line on standard error for long walks, shown only when
// standard error is a terminal and the output is for people.
#pragma once

#include <string>

class Progress {
 public:
  explicit Progress(bool bForPeople);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Replaces the line with strText.
  void Show(const std::string& strText);
  // Clears the line.
  void Done();

 private:
  bool m_bShown = false;
  bool m_bActive;
};
