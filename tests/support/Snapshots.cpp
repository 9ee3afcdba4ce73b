// What a folder holds, read through std::filesystem.
#include "tests/support/Snapshots.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "tests/support/TestSupport.h"

namespace support {

namespace fs = std::filesystem;

std::map<std::string, std::string> EverythingBelow(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    const std::string name = fs::relative(entry.path(), root, ec).string();
    entries[name] =
        entry.is_directory(ec) ? std::string("<folder>") : ReadText(entry.path().string());
  }
  return entries;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace support
