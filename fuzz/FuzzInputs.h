// How the fuzz targets read their inputs, in one place for the targets and the seed tool: a seed is
// written with the same layout the target decodes, so every seed starts where it is meant to.
#ifndef PRICEEXPORT_FUZZ_FUZZINPUTS_H_
#define PRICEEXPORT_FUZZ_FUZZINPUTS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/Moddef.h"
#include "fuzz/FuzzSupport.h"

namespace fuzzinputs {

// ---- fuzz_directory: flags, 16-bit length of the Master bytes, Master bytes, XMaster bytes
// -------
inline constexpr unsigned char kDirMasterPresent = 1;
inline constexpr unsigned char kDirXMasterPresent = 2;
inline constexpr unsigned char kDirNoBusyFlag = 4;

struct DirectoryInput {
  unsigned char flags = kDirMasterPresent | kDirXMasterPresent;
  std::string master;
  std::string xmaster;
};

inline std::string Encode(const DirectoryInput& in) {
  std::string out;
  out += static_cast<char>(in.flags);
  out += static_cast<char>(in.master.size() & 0xFF);
  out += static_cast<char>((in.master.size() >> 8) & 0xFF);
  return out + in.master + in.xmaster;
}

// The Master length is cut to what the input holds; the rest is XMaster.
inline DirectoryInput DecodeDirectory(const unsigned char* data, std::size_t size) {
  fuzzsupport::InputReader reader(data, size);
  DirectoryInput in;
  in.flags = reader.Byte();
  std::size_t masterLength = reader.Byte();
  masterLength |= static_cast<std::size_t>(reader.Byte()) << 8;
  const std::string rest = reader.Rest();
  if (masterLength > rest.size()) masterLength = rest.size();
  in.master = rest.substr(0, masterLength);
  in.xmaster = rest.substr(masterLength);
  return in;
}

// ---- fuzz_pricefile: field count (signed byte), period letter, file kind, then the file
// ----------
struct PriceFileInput {
  std::int8_t fieldCount = 7;
  char period = 'D';
  bool mwd = false;  // file number 256 (F256.MWD) instead of 1 (F1.DAT)
  std::string file;
};

inline std::string Encode(const PriceFileInput& in) {
  std::string out;
  out += static_cast<char>(in.fieldCount);
  out += in.period;
  out += static_cast<char>(in.mwd ? 1 : 0);
  return out + in.file;
}

inline PriceFileInput DecodePriceFile(const unsigned char* data, std::size_t size) {
  fuzzsupport::InputReader reader(data, size);
  PriceFileInput in;
  in.fieldCount = static_cast<std::int8_t>(reader.Byte());
  in.period = static_cast<char>(reader.Byte());
  in.mwd = (reader.Byte() & 1) != 0;
  in.file = reader.Rest();
  return in;
}

// ---- fuzz_midf, fuzz_idf, fuzz_settings: the input is the whole file ----------------------------

// ---- fuzz_format: ten column positions, a column pushed past the million-cell limit, the period
// code, one bar, then eight short texts
// ------------------------------------------------------------
inline constexpr std::size_t kFormatTexts = 8;
inline constexpr std::size_t kFormatTextMax = 63;

struct FormatInput {
  // ticker, date, time, period, open, high, low, close, volume, open interest
  std::int8_t positions[10] = {1, 3, 4, 2, 5, 6, 7, 8, 9, 10};
  // Low nibble: a column (0..9) whose position becomes 1000001 + (its position & 3), a line too
  // wide to build (a line of a million cells costs seconds per input, so the limit itself is left
  // to the unit tests); any other value leaves every position as it is.
  unsigned char bigColumn = 0xFF;
  // 0..5: 30, 70, 80, 90, 100, 0; anything else: the byte itself as a signed code.
  unsigned char periodSelector = 1;
  Moddef::PriceBar bar{};
  // decimal separator, thousands separator, date pattern, time pattern, field separator, text
  // qualifier, period text, symbol
  std::string texts[kFormatTexts];
};

inline std::int32_t PeriodCodeOf(unsigned char selector) {
  static constexpr std::int32_t kCodes[] = {30, 70, 80, 90, 100, 0};
  if (selector < 6) return kCodes[selector];
  return static_cast<std::int8_t>(selector);
}

inline void PutI32(std::string& out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    out += static_cast<char>((u >> shift) & 0xFF);
}

inline void PutF64(std::string& out, double value) {
  std::uint64_t u = 0;
  static_assert(sizeof u == sizeof value, "double is 64 bits");
  std::memcpy(&u, &value, sizeof u);
  for (int shift = 0; shift < 64; shift += 8)
    out += static_cast<char>((u >> shift) & 0xFF);
}

inline std::string Encode(const FormatInput& in) {
  std::string out;
  for (std::int8_t p : in.positions)
    out += static_cast<char>(p);
  out += static_cast<char>(in.bigColumn);
  out += static_cast<char>(in.periodSelector);
  PutI32(out, in.bar.date);
  PutI32(out, in.bar.time);
  for (double v :
       {in.bar.open, in.bar.high, in.bar.low, in.bar.close, in.bar.volume, in.bar.openInterest}) {
    PutF64(out, v);
  }
  for (const std::string& text : in.texts) {
    const std::size_t length = text.size() < kFormatTextMax ? text.size() : kFormatTextMax;
    out += static_cast<char>(length);
    out += text.substr(0, length);
  }
  return out;
}

inline FormatInput DecodeFormat(const unsigned char* data, std::size_t size) {
  fuzzsupport::InputReader reader(data, size);
  FormatInput in;
  for (std::int8_t& p : in.positions)
    p = static_cast<std::int8_t>(reader.Byte());
  in.bigColumn = reader.Byte();
  in.periodSelector = reader.Byte();
  in.bar.date = reader.Int32();
  in.bar.time = reader.Int32();
  in.bar.open = reader.Double();
  in.bar.high = reader.Double();
  in.bar.low = reader.Double();
  in.bar.close = reader.Double();
  in.bar.volume = reader.Double();
  in.bar.openInterest = reader.Double();
  for (std::string& text : in.texts)
    text = reader.ShortText(kFormatTextMax);
  return in;
}

}  // namespace fuzzinputs

#endif  // PRICEEXPORT_FUZZ_FUZZINPUTS_H_
