// Text helpers of the utility object: splitting at a one-character delimiter, replacing one
// character throughout a text (optionally outside protected zones), cutting at the first NUL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Text.h"
#include "util/ClsUtily.h"

namespace {

using Moddef::IsBlank;
using Moddef::UpperAsciiChar;

// A marker is a single character; an empty or longer list entry never matches.
bool IsMarker(char ch, const std::string& marker) noexcept {
  return marker.size() == 1 && marker[0] == ch;
}

// True when sMyStr holds sFind at `pos`, letters compared without regard to case.
bool MatchesIgnoringCase(const std::string& sMyStr, std::size_t pos,
                         const std::string& sFind) noexcept {
  if (sMyStr.size() - pos < sFind.size()) return false;
  for (std::size_t k = 0; k < sFind.size(); ++k) {
    if (UpperAsciiChar(sMyStr[pos + k]) != UpperAsciiChar(sFind[k])) return false;
  }
  return true;
}

// Plain form. A longer sFind has only the first character of each occurrence replaced; the rest of
// the occurrence is copied and the search goes on after it. Replacement text is never re-examined.
std::string ReplacePlain(const std::string& sMyStr, const std::string& sFind,
                         const std::string& sCharReplace) {
  std::string result;
  result.reserve(sMyStr.size());
  std::size_t i = 0;
  while (i < sMyStr.size()) {
    if (MatchesIgnoringCase(sMyStr, i, sFind)) {
      result += sCharReplace;
      result.append(sMyStr, i + 1, sFind.size() - 1);
      i += sFind.size();
    } else {
      result += sMyStr[i];
      ++i;
    }
  }
  return result;
}

// Zone form: characters inside an open zone of any pair are copied; markers are always copied.
// Returns false when the marker lists forbid any replacement.
bool ReplaceOutsideZones(ClsUtily& util, const std::string& sMyStr, const std::string& sFind,
                         const std::string& sCharReplace, const std::string& sStartZone,
                         const std::string& sEndZone, std::string& result) {
  const std::vector<std::string> starts =
      util.GetArrayFromMultiStringWithDelimitator(sStartZone, ",");
  const std::vector<std::string> ends = util.GetArrayFromMultiStringWithDelimitator(sEndZone, ",");
  const int32_t n = ClsUtily::GetUbound0(starts);
  if (ClsUtily::GetUbound0(ends) != n) return false;
  const std::size_t pairs = starts.size();
  for (std::size_t j = 0; j < pairs; ++j) {
    if (starts[j] == sCharReplace || starts[j] == sFind || ends[j] == sCharReplace ||
        ends[j] == sFind) {
      return false;
    }
  }
  // 64-bit depths: no text the process can hold nests deep enough to overflow them.
  std::vector<int64_t> depth(pairs, 0);
  result.clear();
  result.reserve(sMyStr.size());
  for (const char ch : sMyStr) {
    bool marker = false;
    bool anyOpen = false;
    for (std::size_t j = 0; j < pairs; ++j) {
      if (IsMarker(ch, starts[j])) {
        marker = true;
        if (depth[j] > 0 && IsMarker(ch, ends[j])) {
          --depth[j];  // start and end are one character: this occurrence closes the zone
        } else {
          ++depth[j];
        }
      } else if (depth[j] > 0 && IsMarker(ch, ends[j])) {
        marker = true;
        --depth[j];
      }
      if (depth[j] > 0) anyOpen = true;
    }
    if (!marker && !anyOpen && sFind.size() == 1 && ch == sFind[0]) {
      result += sCharReplace;
    } else {
      result += ch;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> ClsUtily::GetArrayFromMultiStringWithDelimitator(
    const std::string& sMyStr, const std::string& sSeparator) noexcept {
  try {
    std::vector<std::string> list;
    // An empty or longer separator never equals a single character: the whole text is one piece.
    const bool oneChar = sSeparator.size() == 1;
    const char sep = oneChar ? sSeparator[0] : '\0';
    std::size_t pieceStart = 0;
    for (std::size_t i = 0; i < sMyStr.size(); ++i) {
      if (oneChar && sMyStr[i] == sep) {
        list.emplace_back(sMyStr, pieceStart, i - pieceStart);
        pieceStart = i + 1;
      }
    }
    // A trailing delimiter leaves an empty last piece, which is not kept.
    if (pieceStart < sMyStr.size()) list.emplace_back(sMyStr, pieceStart);
    return list;
  } catch (...) {
    return std::vector<std::string>();
  }
}

std::string ClsUtily::MyReplaceStr(std::string& sMyStr, const std::string& sFind,
                                   const std::string& sCharReplace, bool bNoReplaceThisZone,
                                   const std::string& sStartZone,
                                   const std::string& sEndZone) noexcept {
  try {
    if (sFind.empty() || sCharReplace == sFind) return sMyStr;
    // The result is built apart and stored at the end, so arguments that share sMyStr's text are
    // read unchanged throughout.
    std::string result;
    if (bNoReplaceThisZone && !IsBlank(sStartZone) && !IsBlank(sEndZone)) {
      if (!ReplaceOutsideZones(*this, sMyStr, sFind, sCharReplace, sStartZone, sEndZone, result)) {
        return sMyStr;
      }
    } else {
      result = ReplacePlain(sMyStr, sFind, sCharReplace);
    }
    sMyStr.swap(result);
    return sMyStr;
  } catch (...) {
    try {
      return sMyStr;
    } catch (...) {
      return std::string();
    }
  }
}

std::string ClsUtily::GetStringUntilNull(const std::string& sMyStr) noexcept {
  try {
    const std::size_t nul = sMyStr.find('\0');
    if (nul == std::string::npos) return sMyStr;
    return sMyStr.substr(0, nul);
  } catch (...) {
    try {
      return sMyStr;
    } catch (...) {
      return std::string();
    }
  }
}
