// floor SESSION.cfg OUTDIR TOTAL_BYTES
//
// The least an export of a session can cost: read every data file the session lists (the lines
// after the 27 fixed ones) and write TOTAL_BYTES, the size of the export's output, into one file
// per data file in OUTDIR, both with large buffers and nothing else. Each source gets a share of
// the output in proportion to its size. The runner compares the export's wall time with this one's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferBytes = 1 << 20;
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

// Reads a whole file through the buffer; the byte sum keeps the reads from being optimised away.
bool ReadAll(const std::string& path, std::vector<char>& buffer, std::uint64_t& sum) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    sum += static_cast<unsigned char>(buffer[0]) + static_cast<unsigned char>(buffer[got - 1]);
  }
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool WriteBytes(const fs::path& path, std::uint64_t bytes, const std::vector<char>& text) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return false;
  std::setvbuf(f, nullptr, _IONBF, 0);
  bool ok = true;
  while (ok && bytes > 0) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, text.size()));
    ok = std::fwrite(text.data(), 1, part, f) == part;
    bytes -= part;
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: floor SESSION.cfg OUTDIR TOTAL_BYTES\n";
    return 2;
  }
  try {
    std::vector<std::string> files;
    if (!ReadDataFiles(argv[1], files) || files.empty()) {
      std::cerr << "floor: no data files in " << argv[1] << "\n";
      return 1;
    }
    const fs::path outDir = argv[2];
    const std::uint64_t total = std::strtoull(argv[3], nullptr, 10);
    fs::create_directories(outDir);

    std::vector<std::uint64_t> sizes;
    std::uint64_t sourceTotal = 0;
    for (const std::string& file : files) {
      sizes.push_back(static_cast<std::uint64_t>(fs::file_size(file)));
      sourceTotal += sizes.back();
    }

    // Output text: a line of the kind the export writes, repeated to fill the buffer.
    const std::string line =
        "S0001,I,20230102,093000,123.4500,123.6700,123.1200,123.5000,1500,2000\r\n";
    std::vector<char> text(kBufferBytes);
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = line[i % line.size()];
    std::vector<char> buffer(kBufferBytes);

    std::uint64_t sum = 0;
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!ReadAll(files[i], buffer, sum)) {
        std::cerr << "floor: cannot read " << files[i] << "\n";
        return 1;
      }
      const std::uint64_t share =
          i + 1 == files.size()
              ? total - written
              : (sourceTotal == 0 ? total / files.size()
                                  : static_cast<std::uint64_t>(static_cast<long double>(total) *
                                                               sizes[i] / sourceTotal));
      if (!WriteBytes(outDir / ("floor_" + std::to_string(i + 1) + ".txt"), share, text)) {
        std::cerr << "floor: cannot write into " << outDir.string() << "\n";
        return 1;
      }
      written += share;
    }
    std::cout << "floor: " << files.size() << " files, " << sourceTotal << " bytes read, "
              << written << " bytes written (check " << (sum & 0xFFFF) << ")\n";
  } catch (const std::exception& e) {
    std::cerr << "floor: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
