// floorfiles [--add CALL]... SESSION.cfg OUTDIR LOGFILE TOTAL_BYTES
// floorfiles [--add CALL]... --stream SESSION.cfg TOTAL_BYTES
// floorfiles --each-call SESSION.cfg OUTDIR
//
// The least an export of many small files can cost, one file at a time and nothing else:
//   per file: read the data file the session lists (the lines after the 27 fixed ones) once, to its
//   end; delete the earlier output OUTDIR/floor_<i>.txt (absent or not); create it; write its share
//   of TOTAL_BYTES; close it; append one line to LOGFILE with an open and a close of its own.
// With --stream: read each data file once and write its share of TOTAL_BYTES to standard output,
// the least a reader that streams every file's lines can cost (it opens and reads each file once).
//
// --add CALL puts one call more into each file's steps, to measure what a call the export made or
// makes costs where it stands: truncate (ftruncate(0) of the new output once it is made), stat (a
// stat of the data file's path), lstat-folder (an lstat of the output folder), read-end (a read at
// the end of the data file that finds nothing more), failed-open (an open of the new output without
// O_CREAT before it is made, which fails), flock (of the data file and of the new output), fstat
// (of the data file). Each --add adds one such call per file; a CALL given twice adds it twice.
//
// --each-call: the time of each such call alone, on the session's first data file and on a file in
// OUTDIR, 20,000 times in a row (the file system's caches warm, nothing waiting on the disk): what
// the processor pays for it, which the disk's waits hide in the runs above.
//
// POSIX calls, so that each step is the one system call it needs and nothing else (built where
// timerun is). Each file gets an equal share of TOTAL_BYTES, the size of the export's outputs (or
// of its stream) it is compared with: nothing is asked of a file before it is read. A new output is
// made by the open that creates it, never by truncating one: the earlier file is deleted first.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadBytes = 128 * 1024;
constexpr std::size_t kWriteBytes = 256 * 1024;
constexpr int kFixedLines = 27;

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The data files of a session: every non-blank line after line 27 (lines end at CRLF, LF or CR).
bool ReadDataFiles(const std::string& cfg, std::vector<std::string>& files) {
  std::ifstream in(cfg, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t pos = 0;
  int line = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    ++line;
    if (line > kFixedLines) {
      const std::string entry = Trim(text.substr(pos, end - pos));
      if (!entry.empty()) files.push_back(entry);
    }
    pos = end;
    if (pos < text.size()) {
      const bool crlf = text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n';
      pos += crlf ? 2 : 1;
    }
  }
  return true;
}

// The path of a listed file as its folder spells it: the name as written when an entry has it,
// else the smallest entry equal to it without regard to ASCII letter case, as a folder copied from
// Windows spells it. The names of a folder are read once, as the export reads them once per hold.
class Spellings {
 public:
  std::string Of(const std::string& path) {
    const fs::path p(path);
    const std::string folder = p.parent_path().string();
    if (!read_ || folder != folder_) Read(folder);
    const std::string name = p.filename().string();
    if (exact_.count(name) != 0) return path;
    const auto found = upper_.find(Upper(name));
    return found == upper_.end() ? path : (p.parent_path() / found->second).string();
  }

 private:
  static std::string Upper(std::string text) {
    for (char& c : text)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  void Read(const std::string& folder) {
    read_ = true;
    folder_ = folder;
    exact_.clear();
    upper_.clear();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, error)) {
      const std::string name = entry.path().filename().string();
      exact_.insert(name);
      auto& best = upper_[Upper(name)];
      if (best.empty() || name < best) best = name;
    }
  }

  bool read_ = false;
  std::string folder_;
  std::unordered_set<std::string> exact_;
  std::unordered_map<std::string, std::string> upper_;
};

// The calls added to each file's steps (--add), by kind.
struct Added {
  int truncate = 0;
  int stat = 0;
  int lstatFolder = 0;
  int readEnd = 0;
  int failedOpen = 0;
  int flock = 0;
  int fstat = 0;
  bool Take(const std::string& call) {
    int* count = call == "truncate"       ? &truncate
                 : call == "stat"         ? &stat
                 : call == "lstat-folder" ? &lstatFolder
                 : call == "read-end"     ? &readEnd
                 : call == "failed-open"  ? &failedOpen
                 : call == "flock"        ? &flock
                 : call == "fstat"        ? &fstat
                                          : nullptr;
    if (count == nullptr) return false;
    ++*count;
    return true;
  }
};
Added gAdded;

// Reads a whole file once: one read per 128 KiB, a short one taken for its end (a small file costs
// one open, one read and one close). The byte sum keeps the reads from being optimised away.
bool ReadAll(const std::string& path, Spellings& spellings, std::vector<char>& buffer,
             std::uint64_t& sum) {
  const std::string spelled = spellings.Of(path);
  struct stat st;
  for (int k = 0; k < gAdded.stat; ++k)
    ::stat(spelled.c_str(), &st);
  const int fd = ::open(spelled.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  for (int k = 0; k < gAdded.flock; ++k)
    ::flock(fd, LOCK_EX | LOCK_NB);
  for (int k = 0; k < gAdded.fstat; ++k)
    ::fstat(fd, &st);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      ok = false;
      break;
    }
    if (got > 0) {
      sum += static_cast<unsigned char>(buffer[0]) + static_cast<unsigned char>(buffer[got - 1]);
    }
    if (static_cast<std::size_t>(got) < buffer.size()) break;
  }
  for (int k = 0; k < gAdded.readEnd; ++k)
    ok = ::read(fd, buffer.data(), buffer.size()) >= 0 && ok;
  ::close(fd);
  return ok;
}

bool WriteShare(int fd, std::uint64_t bytes, const std::vector<char>& text) {
  while (bytes > 0) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, text.size()));
    const ssize_t put = ::write(fd, text.data(), part);
    if (put <= 0) return false;
    bytes -= static_cast<std::uint64_t>(put);
  }
  return true;
}

// The earlier output deleted (when there is one), the new one created by the open, written,
// closed.
bool WriteNewFile(const std::string& path, std::uint64_t bytes, const std::vector<char>& text) {
  ::unlink(path.c_str());
  struct stat st;
  for (int k = 0; k < gAdded.lstatFolder; ++k)
    ::lstat(path.substr(0, path.rfind('/')).c_str(), &st);
  for (int k = 0; k < gAdded.failedOpen; ++k) {
    const int none = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (none >= 0) ::close(none);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  for (int k = 0; k < gAdded.flock; ++k)
    ::flock(fd, LOCK_EX | LOCK_NB);
  for (int k = 0; k < gAdded.truncate; ++k) {
    if (::ftruncate(fd, 0) != 0) return false;
  }
  const bool ok = WriteShare(fd, bytes, text);
  return ::close(fd) == 0 && ok;
}

bool AppendLine(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && ok;
}

// The time of one call of `call`, in microseconds, over kRepeats in a row.
template <typename Call>
double Microseconds(const Call& call) {
  constexpr int kRepeats = 20000;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kRepeats; ++k)
    call();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kRepeats;
}

int EachCall(const std::string& data, const std::string& outDir) {
  fs::create_directories(outDir);
  const std::string out = outDir + "/each_call.txt";
  const std::string missing = outDir + "/each_call_missing.txt";
  ::unlink(out.c_str());
  const int made = ::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  const int fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC);
  if (made < 0 || fd < 0) {
    std::cerr << "floorfiles: cannot open " << data << " or make " << out << "\n";
    return 1;
  }
  std::vector<char> buffer(kReadBytes);
  struct stat st;
  const std::string folder = outDir;
  const struct {
    const char* name;
    double us;
  } rows[] = {
      {"stat (data file)", Microseconds([&] { ::stat(data.c_str(), &st); })},
      {"lstat (output folder)", Microseconds([&] { ::lstat(folder.c_str(), &st); })},
      {"lstat (missing output)", Microseconds([&] { ::lstat(missing.c_str(), &st); })},
      {"fstat", Microseconds([&] { ::fstat(fd, &st); })},
      {"flock", Microseconds([&] { ::flock(fd, LOCK_EX | LOCK_NB); })},
      {"lseek + read at the end", Microseconds([&] {
         ::lseek(fd, 0, SEEK_END);
         static_cast<void>(::read(fd, buffer.data(), buffer.size()));
       })},
      {"open + close (data file)", Microseconds([&] {
         const int again = ::open(data.c_str(), O_RDONLY | O_CLOEXEC);
         if (again >= 0) ::close(again);
       })},
      {"failed open (missing output)",
       Microseconds([&] { static_cast<void>(::open(missing.c_str(), O_WRONLY | O_CLOEXEC)); })},
      {"ftruncate of an empty file",
       Microseconds([&] { static_cast<void>(::ftruncate(made, 0)); })},
  };
  ::close(fd);
  ::close(made);
  ::unlink(out.c_str());
  for (const auto& row : rows)
    std::printf("%-32s %8.3f us\n", row.name, row.us);
  return 0;
}

int Usage() {
  std::cerr << "usage: floorfiles [--add CALL]... SESSION.cfg OUTDIR LOGFILE TOTAL_BYTES\n"
               "       floorfiles [--add CALL]... --stream SESSION.cfg TOTAL_BYTES\n"
               "       floorfiles --each-call SESSION.cfg OUTDIR\n"
               "CALL: truncate stat lstat-folder read-end failed-open flock fstat\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--each-call") == 0) {
    std::vector<std::string> files;
    if (!ReadDataFiles(argv[2], files) || files.empty()) return Usage();
    Spellings spellings;
    return EachCall(spellings.Of(files[0]), argv[3]);
  }
  while (argc >= 3 && std::strcmp(argv[1], "--add") == 0) {
    if (!gAdded.Take(argv[2])) return Usage();
    argc -= 2;
    argv += 2;
  }
  const bool stream = argc >= 2 && std::strcmp(argv[1], "--stream") == 0;
  if (stream ? argc != 4 : argc != 5) return Usage();
  try {
    const std::string cfg = argv[stream ? 2 : 1];
    std::vector<std::string> files;
    if (!ReadDataFiles(cfg, files) || files.empty()) {
      std::cerr << "floorfiles: no data files in " << cfg << "\n";
      return 1;
    }
    const std::uint64_t total = std::strtoull(argv[stream ? 3 : 4], nullptr, 10);
    const std::string outDir = stream ? std::string() : argv[2];
    const std::string log = stream ? std::string() : argv[3];
    if (!stream) fs::create_directories(outDir);

    Spellings spellings;
    // Output text: a line of the kind the export writes, repeated to fill the buffer.
    const std::string line = "E0001,D,20230102,000000,123.45,123.67,123.12,123.5,1500,2000\r\n";
    std::vector<char> text(kWriteBytes);
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = line[i % line.size()];
    std::vector<char> buffer(kReadBytes);

    std::uint64_t sum = 0;
    std::uint64_t written = 0;
    const std::string logLine = "File Export correctly completed - FLOOR SECURITY / FLOOR\r\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!ReadAll(files[i], spellings, buffer, sum)) {
        std::cerr << "floorfiles: cannot read " << files[i] << "\n";
        return 1;
      }
      const std::uint64_t share = i + 1 == files.size() ? total - written : total / files.size();
      const bool ok =
          stream ? WriteShare(STDOUT_FILENO, share, text)
                 : WriteNewFile(outDir + "/floor_" + std::to_string(i + 1) + ".txt", share, text) &&
                       AppendLine(log, logLine);
      if (!ok) {
        std::cerr << "floorfiles: cannot write " << (stream ? "to standard output" : outDir)
                  << "\n";
        return 1;
      }
      written += share;
    }
    std::cerr << "floorfiles: " << files.size() << " files, " << written << " bytes written (check "
              << (sum & 0xFFFF) << ")\n";
  } catch (const std::exception& e) {
    std::cerr << "floorfiles: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
