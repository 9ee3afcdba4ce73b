/*
 * Gives the fuzz targets their file handling and byte decoding. ScratchFolder makes one folder per
 * process and keeps its path in a function-local static that the exit handler reads too;
 * ScratchSub builds on it. InputReader hands out an input's bytes in order through one position,
 * and the little-endian decoders turn them into numbers. A failed setup step, such as a file that
 * cannot be written, ends in Fail, which aborts.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/platform.h"
#include "util/ClsUtily.h"

namespace fs = std::filesystem;

namespace fuzzsupport {

namespace {

std::string& ScratchPath() {
  static std::string path;
  return path;
}

// The error code overload keeps a failed removal from throwing out of an exit handler, which would
// terminate the process.
void RemoveScratch() {
  std::error_code ec;
  if (!ScratchPath().empty()) fs::remove_all(ScratchPath(), ec);
}

}  // namespace

const std::string& ScratchFolder() {
  std::string& path = ScratchPath();
  if (!path.empty()) return path;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) Fail(__FILE__, __LINE__, "no temporary folder");
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("pe-fuzz-" + std::to_string(rd()));
    // create_directory gives false for a name that already exists, so only a folder newly made
    // here is taken; otherwise another random number is tried.
    if (fs::create_directory(candidate, ec)) {
      const fs::path real = fs::canonical(candidate, ec);
      path = (ec ? candidate : real).string();
      // The path's static was constructed before this registration, so it is destroyed only after
      // the handler has run.
      std::atexit(RemoveScratch);
      return path;
    }
  }
  Fail(__FILE__, __LINE__, "cannot make a scratch folder");
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::PathSeparator() + name;
}

std::string ScratchSub(const std::string& name) {
  const std::string path = Join(ScratchFolder(), name);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (!fs::is_directory(path, ec)) Fail(__FILE__, __LINE__, "cannot make " + path);
  return path;
}

void WriteWholeFile(const std::string& path, const unsigned char* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (size > 0) file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the buffer, so a write error that shows only then is still caught by the test
  // below.
  file.close();
  if (!file) Fail(__FILE__, __LINE__, "cannot write " + path);
}

void WriteWholeFile(const std::string& path, const std::string& text) {
  WriteWholeFile(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void RemoveFileIfPresent(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) Fail(__FILE__, __LINE__, "cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool CanTakeAtOnce(const std::string& path, bool bCreate) {
  ClsUtily& util = ClsUtily::Instance();
  int32_t lHandle = 0;
  if (!util.OpenFile(path, lHandle, 0, !bCreate)) return false;
  util.CloseFile(lHandle);
  return true;
}

void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n*** fuzz check failed at %s:%d: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  // abort runs no exit handlers, so the scratch folder and the failing input's files stay on disk.
  std::abort();
}

std::int16_t I16At(const unsigned char* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::int32_t I32At(const unsigned char* p) {
  const std::uint32_t u =
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(u);
}

double F64At(const unsigned char* p) {
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i)
    u = (u << 8) | p[i];
  double value = 0;
  std::memcpy(&value, &u, sizeof value);
  return value;
}

std::int64_t RoundHalfEvenQuotient(std::int64_t numerator, std::int64_t denominator) {
  // Floor division, then the remainder decides.
  std::int64_t q = numerator / denominator;
  std::int64_t r = numerator % denominator;
  // Division truncates toward zero, so a negative remainder is moved to the floor: -5 / 2 gives q
  // = -2, r = -1, then q = -3, r = 1. That is a tie with an odd q, so the result is -2; 5 / 2 is a
  // tie with an even q and stays 2.
  if (r < 0) {
    --q;
    r += denominator;
  }
  if (2 * r > denominator || (2 * r == denominator && (q % 2) != 0)) ++q;
  return q;
}

std::string CutAndTrim(const std::string& text) {
  std::string out = text.substr(0, text.find('\0'));
  const std::size_t last = out.find_last_not_of(' ');
  out.erase(last == std::string::npos ? 0 : last + 1);
  return out;
}

std::uint8_t InputReader::Byte() {
  return pos_ < size_ ? data_[pos_++] : 0;
}

std::int32_t InputReader::Int32() {
  // A braced list evaluates its reads from left to right, which keeps the bytes in input order.
  unsigned char bytes[4] = {Byte(), Byte(), Byte(), Byte()};
  return I32At(bytes);
}

double InputReader::Double() {
  unsigned char bytes[8];
  for (unsigned char& b : bytes)
    b = Byte();
  return F64At(bytes);
}

std::string InputReader::ShortText(std::size_t maxLength) {
  // The length byte wraps instead of being rejected: with maxLength 63, a byte of 200 asks for 200
  // % 64 = 8 bytes.
  const std::size_t want = Byte() % (maxLength + 1);
  const std::size_t take = want < size_ - pos_ ? want : size_ - pos_;
  std::string text(reinterpret_cast<const char*>(data_ + pos_), take);
  pos_ += take;
  return text;
}

std::string InputReader::Rest() {
  std::string text(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
  pos_ = size_;
  return text;
}

}  // namespace fuzzsupport
