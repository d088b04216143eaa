// The name people most likely meant among the names there are.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

// Edits (insert, delete, change, swap of two neighbours) that turn one name
// into the other, letter case ignored.
inline size_t NameDistance(const std::string& strA, const std::string& strB) {
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  std::vector<std::vector<size_t>> d(strA.size() + 1, std::vector<size_t>(strB.size() + 1));
  for (size_t i = 0; i <= strA.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= strB.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= strA.size(); ++i) {
    for (size_t j = 1; j <= strB.size(); ++j) {
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(strA[i - 1], strB[j - 1]) ? 0 : 1)});
      if (i > 1 && j > 1 && same(strA[i - 1], strB[j - 2]) && same(strA[i - 2], strB[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[strA.size()][strB.size()];
}

// The nearest candidate within a third of the name's length (at least one
// edit); empty when none is that near.
inline std::string ClosestName(const std::string& strName, const std::vector<std::string>& vecCandidates) {
  std::string strBest;
  size_t nBest = std::max<size_t>(1, strName.size() / 3) + 1;
  for (const std::string& strCandidate : vecCandidates) {
    const size_t nDistance = NameDistance(strName, strCandidate);
    if (nDistance < nBest) {
      nBest = nDistance;
      strBest = strCandidate;
    }
  }
  return strBest;
}
