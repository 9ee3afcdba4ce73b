// What a folder holds, for tests that compare it before and after a run.
#ifndef PRICEEXPORT_TESTS_SUPPORT_SNAPSHOTS_H_
#define PRICEEXPORT_TESTS_SUPPORT_SNAPSHOTS_H_

#include <map>
#include <set>
#include <string>

namespace support {

// Every entry below `root`, folders and busy flags included, by its path relative to `root`: the
// bytes of each file, "<folder>" for each folder. Empty when `root` cannot be read.
std::map<std::string, std::string> EverythingBelow(const std::string& root);

// The names of the entries of `folder` (not below it); empty when it cannot be read.
std::set<std::string> NamesIn(const std::string& folder);

}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_SNAPSHOTS_H_
