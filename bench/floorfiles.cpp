// floorfiles SESSION.cfg OUTDIR LOGFILE TOTAL_BYTES
// floorfiles --stream SESSION.cfg TOTAL_BYTES
//
// The least an export of many small files can cost, one file at a time and nothing else:
//   per file: read the data file the session lists (the lines after the 27 fixed ones) once, to its
//   end; delete the earlier output OUTDIR/floor_<i>.txt (absent or not); create it; write its share
//   of TOTAL_BYTES; close it; append one line to LOGFILE with an open and a close of its own.
// With --stream: read each data file once and write its share of TOTAL_BYTES to standard output,
// the least a reader that streams every file's lines can cost (it opens and reads each file once).
//
// POSIX calls, so that each step is the one system call it needs and nothing else (built where
// timerun is). Each file gets an equal share of TOTAL_BYTES, the size of the export's outputs (or
// of its stream) it is compared with: nothing is asked of a file before it is read. A new output is
// made by the open that creates it, never by truncating one: the earlier file is deleted first.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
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

// Reads a whole file once: one read per 128 KiB, a short one taken for its end (a small file costs
// one open, one read and one close). The byte sum keeps the reads from being optimised away.
bool ReadAll(const std::string& path, Spellings& spellings, std::vector<char>& buffer,
             std::uint64_t& sum) {
  const int fd = ::open(spellings.Of(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = WriteShare(fd, bytes, text);
  return ::close(fd) == 0 && ok;
}

bool AppendLine(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && ok;
}

int Usage() {
  std::cerr << "usage: floorfiles SESSION.cfg OUTDIR LOGFILE TOTAL_BYTES\n"
               "       floorfiles --stream SESSION.cfg TOTAL_BYTES\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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
