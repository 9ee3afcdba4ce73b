// Platform-neutral part of the test support: folders and files through std::filesystem.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "tests/support/TestSupport.h"
#include "util/ClsUtily.h"

namespace fs = std::filesystem;

namespace support {

std::string Sep() {
  return std::string(1, platform::PathSeparator());
}

// Turns the '/' of a test's relative path into the platform's separator. Empty parts are dropped,
// so "a//b" and "/a/b" both append the parts a and b, and an empty `relative` returns `folder`
// unchanged.
std::string Join(const std::string& folder, const std::string& relative) {
  std::string out = folder;
  std::string part;
  auto flush = [&]() {
    if (!part.empty()) out += Sep() + part;
    part.clear();
  };
  for (char ch : relative) {
    if (ch == '/') {
      flush();
    } else {
      part += ch;
    }
  }
  // The last part has no '/' after it, so it is added here.
  flush();
  return out;
}

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  // A name already taken makes create_directory return false, and the next attempt draws a new
  // one. If none succeeds, path_ stays empty, which the destructor takes as nothing to remove.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "pe-test-" << std::hex << rd() << "-" << stamp << "-" << counter++;
    const fs::path candidate = base / name.str();
    if (fs::create_directory(candidate, ec)) {
      // Resolve links (such as /tmp being one) so paths compare with what the program sees.
      fs::path real = fs::canonical(candidate, ec);
      path_ = (ec ? candidate : real).string();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  // Make everything writable again so read-only folders made by a test can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // The walk enters a folder only on the increment after this, so a folder without owner rights
    // is opened up before its content is listed.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempFolder::Sub(const std::string& relative) const {
  return Join(path_, relative);
}

bool MakeFolders(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // The answer comes from the folder itself, because create_directories also returns false when
  // the folder was there already.
  return fs::is_directory(path, ec);
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(file);
}

// A missing file and an empty one both give "", so a caller that must tell them apart asks
// FileExists as well.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "";
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// Maps each regular file's path relative to `root` to its bytes, so two snapshots compare equal
// when names and contents agree. A missing `root` gives an empty map.
std::map<std::string, fixture::Bytes> SnapshotFiles(const std::string& root) {
  std::map<std::string, fixture::Bytes> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // The busy flag is left out, so one that appears during a run is no change to the data;
    // ExpectUnchangedAndFree checks it separately.
    if (!it->is_regular_file() || it->path().filename() == Moddef::kBusyFlagFileName) continue;
    fixture::Bytes bytes;
    fixture::ReadBytesFromFile(it->path().string(), bytes);
    files[fs::relative(it->path(), root).string()] = bytes;
  }
  return files;
}

bool CanTakeAtOnce(const std::string& path, bool bReadOnly) {
  ClsUtily& util = ClsUtily::Instance();
  int32_t lHandle = 0;
  if (!util.OpenFile(path, lHandle, 0, bReadOnly)) return false;
  // Closed straight away, so that the probe does not itself keep the file from the next user.
  util.CloseFile(lHandle);
  return true;
}

void SourceCheck::Remember(const std::vector<std::string>& dataFolders) {
  folders_.clear();
  for (const std::string& folder : dataFolders)
    folders_.emplace_back(folder, SnapshotFiles(folder));
}

// Compares the folders given to Remember with their snapshots, then checks the busy flag in those
// and in `otherFolders`. The EXPECT macros do not stop the test, so one call reports the trouble
// in every folder.
void SourceCheck::ExpectUnchangedAndFree(const std::vector<std::string>& otherFolders) const {
  std::vector<std::string> flagFolders = otherFolders;
  for (const auto& remembered : folders_) {
    EXPECT_EQ(SnapshotFiles(remembered.first), remembered.second)
        << remembered.first << " was changed";
    flagFolders.push_back(remembered.first);
  }
  for (const std::string& folder : flagFolders) {
    const std::string flag = Join(folder, Moddef::kBusyFlagFileName);
    EXPECT_TRUE(CanTakeAtOnce(flag)) << flag << " is still held";
    EXPECT_EQ(ReadText(flag), "") << flag << " was written to";
  }
}

FileHolder::~FileHolder() {
  Release();
}

// Starts a child process to hold `path` and returns true once its ready file appears. The two
// marker files in the temporary folder are the only signals between the processes, and their names
// are set first because Release needs them.
bool FileHolder::Start(const std::string& path, bool bCreate, int holdMilliseconds) {
  static std::atomic<unsigned> counter{0};
  const std::string stamp =
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() + counter++);
  std::error_code ec;
  const std::string base = (fs::temp_directory_path(ec) / ("pe-hold-" + stamp)).string();
  readyFile_ = base + ".ready";
  releaseFile_ = base + ".release";
  if (!child_.Start(HOLDFILE_EXE, {path, bCreate ? "1" : "0", std::to_string(holdMilliseconds),
                                   readyFile_, releaseFile_})) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (FileExists(readyFile_)) {
      holding_ = true;
      return true;
    }
    // A child that has ended can no longer report, so the rest of the 15 seconds is not waited
    // out.
    if (!child_.Running()) break;
    platform::SleepMilliseconds(2);
  }
  Release();
  return false;
}

// Can be called repeatedly: an empty releaseFile_ means there is nothing to release, so the
// destructor may follow an explicit call.
void FileHolder::Release() {
  if (releaseFile_.empty()) return;
  WriteText(releaseFile_, "");
  // The wait comes before the removals; otherwise the release file could vanish before the child
  // had seen it.
  child_.Wait(30);
  std::error_code ec;
  fs::remove(readyFile_, ec);
  fs::remove(releaseFile_, ec);
  releaseFile_.clear();
  holding_ = false;
}

ProgramFolder::ProgramFolder() : ProgramFolder(std::string()) {}

// With an empty `relative` the program is copied straight into the temporary folder. Otherwise the
// named folders are made first and utf8Exe_ is set too, which makes Run start the child through
// StartUtf8. If those folders cannot be made, exe_ stays empty.
ProgramFolder::ProgramFolder(const std::string& relative) {
  const std::string source = PRICEEXPORT_EXE;
  const std::string name = fs::path(source).filename().string();
  path_ = folder_.path();
  if (!relative.empty()) {
    std::string utf8Folder;
    if (!MakeNamedFolders(folder_.path(), relative, &path_, &utf8Folder)) return;
    utf8Exe_ = Join(utf8Folder, name);
  }
  exe_ = Join(path_, name);
  CopyFile(source, exe_);
  std::error_code ec;
  fs::permissions(exe_, fs::perms::owner_all, fs::perm_options::add, ec);
}

// Writes one setting per line to Cfgtmp/<session>.cfg, with `lineEnd` after the last line too.
bool ProgramFolder::WriteSession(const std::string& session, const std::vector<std::string>& lines,
                                 const std::string& lineEnd) {
  const std::string folder = Join(path(), "Cfgtmp");
  if (!MakeFolders(folder)) return false;
  std::string text;
  for (const std::string& line : lines)
    text += line + lineEnd;
  return WriteText(Join(folder, session + ".cfg"), text);
}

int ProgramFolder::Run(const std::vector<std::string>& args, double timeoutSeconds) {
  if (utf8Exe_.empty()) return RunProcess(exe_, args, timeoutSeconds);
  Child child;
  if (!child.StartUtf8(utf8Exe_, args)) return -1;
  return child.Wait(timeoutSeconds);
}

std::string ProgramFolder::LogText() const {
  return ReadText(Join(path(), "logexp.log"));
}

// Splits at "\r\n" only, so a lone '\n' stays inside its line. "a\r\nb" gives a and b; a final
// "\r\n" adds no empty line, and an unfinished last line is kept.
std::vector<std::string> ProgramFolder::LogLines() const {
  const std::string text = LogText();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Returns what the latest run logged, without its "Start - " and "End - " lines. The search goes
// backwards because the log may hold several runs. With no start line the result is empty; with no
// end line it reaches to the end of the log.
std::vector<std::string> ProgramFolder::RunLines() const {
  const std::vector<std::string> log = LogLines();
  std::size_t start = log.size();
  for (std::size_t i = log.size(); i-- > 0;) {
    if (log[i].rfind("Start - ", 0) == 0) {
      start = i + 1;
      break;
    }
  }
  std::vector<std::string> lines;
  for (std::size_t i = start; i < log.size() && log[i].rfind("End - ", 0) != 0; ++i) {
    lines.push_back(log[i]);
  }
  return lines;
}

std::vector<std::string> PredictedLogLines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(start, end - start);
    const std::size_t text = line.find_first_not_of(' ');
    // Five is the length of "log: ", so an indented "  log: abc" yields "abc". A shorter line
    // simply compares unequal.
    if (text != std::string::npos && line.compare(text, 5, "log: ") == 0) {
      lines.push_back(line.substr(text + 5));
    }
    start = end + 1;
  }
  return lines;
}

// The entries carry no names, only their order, so adding or dropping one shifts those after it.
// Numbers are written without leading zeros: a time of 93000 becomes "93000" and 0 becomes "0".
std::vector<std::string> StandardSettings(const std::string& exportName, const std::string& dest,
                                          int fromDate, int fromTime, int toDate, int toTime) {
  return {exportName,
          dest,
          std::to_string(fromDate),
          std::to_string(fromTime),
          std::to_string(toDate),
          std::to_string(toTime),
          "1",   // ticker
          "3",   // date
          "4",   // time
          "2",   // per
          "5",   // open
          "6",   // high
          "7",   // low
          "8",   // close
          "9",   // vol
          "10",  // o/i
          "I",
          "D",
          "W",
          "M",
          "Y",
          "YYYYMMDD",
          "HHMMSS",
          ",",
          "",
          ".",
          ""};
}

TmpfsMount::TmpfsMount(const std::string& folder, const std::string& options) : folder_(folder) {
  // Without '/' as separator, or without the folder, no mount is tried and mounted_ is left as it
  // was.
  if (platform::PathSeparator() != '/' || !MakeFolders(folder)) return;
  const std::string command =
      "mount -t tmpfs -o " + options + " tmpfs '" + folder + "' >/dev/null 2>&1";
  // Only a zero status counts as mounted. Mounting usually needs special rights, so a test has to
  // allow for a failure here.
  mounted_ = std::system(command.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
  if (!mounted_) return;
  // A program the test started may still be letting go of the mount for a moment after it was
  // reaped (umount says "busy"): try again, and detach it lazily as a last resort, so that no test
  // leaves a mount behind.
  const std::string command = "umount '" + folder_ + "' >/dev/null 2>&1";
  // Twenty tries with 50 ms between them give the mount about one second to become free.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (std::system(command.c_str()) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::system(("umount -l '" + folder_ + "' >/dev/null 2>&1").c_str());
}

// Runs one session in a fresh program folder and gathers status, log lines and output files, so
// that runs with different thread settings can be compared. `make` receives the folder and should
// point the export at its "out" subfolder, where the outputs are collected.
SessionOutcome RunSessionWithThreads(
    const std::string& threads,
    const std::function<std::vector<std::string>(const std::string& folder)>& make) {
  SessionOutcome outcome;
  ProgramFolder program;
  const std::string root = program.path();
  if (!program.WriteSession("s", make(root))) return outcome;
  // Set before Run, because a child takes its environment when it starts.
  SetEnvironment("PRICEEXPORT_THREADS", threads);
  outcome.status = program.Run({"s", "2"});
  for (std::string line : program.RunLines()) {
    // Each run has its own temporary folder, so its path is replaced by a fixed word; otherwise
    // equal runs would differ in their log lines.
    for (std::size_t at = line.find(root); at != std::string::npos; at = line.find(root, at)) {
      line.replace(at, root.size(), "<work>");
    }
    outcome.lines.push_back(line);
  }
  // The contents are read into memory now, since the folder is removed when `program` goes out of
  // scope.
  outcome.outputs = SnapshotFiles(Join(root, "out"));
  return outcome;
}

}  // namespace support
