// make_seeds CORPUS_ROOT
//
// Writes the seed inputs of every fuzz target into CORPUS_ROOT/<target>/, each folder emptied
// first, so the committed corpus is exactly what this tool makes. The data files are laid out with
// the fixture writer the tests use; each seed starts the fuzzer at one shape the readers must
// handle: good files of every layout, and the usual damage (records cut short, unused records,
// names of NULs, dates that cannot convert, lengths running past the end, files of no bytes).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "fuzz/FuzzInputs.h"
#include "tests/fixture/StoreWriter.h"

namespace fs = std::filesystem;

namespace {

using fixture::Bytes;

// Copies by iterator range, so zero bytes inside a fixture file survive. Going through a C string
// would end the text at the first one.
std::string Str(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Fills the seed folder of one target. Construction deletes whatever the folder held, so a second
// writer for the same target would wipe the first one's seeds. A failed write doesn't stop the
// later ones: Put reports it and lowers ok_, which nothing raises again, so a single ok() after
// the last Put covers the whole set.
class SeedWriter {
 public:
  SeedWriter(const std::string& root, const std::string& target)
      : folder_(fs::path(root) / target) {
    // With an error_code these calls return their failures instead of throwing. The code isn't
    // read here, so the result of ok() comes from the writes in Put alone.
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::create_directories(folder_, ec);
  }
  void Put(const std::string& name, const std::string& bytes) {
    if (!fixture::WriteBytesToFile((folder_ / name).string(), Bytes(bytes.begin(), bytes.end()))) {
      std::fprintf(stderr, "cannot write %s\n", (folder_ / name).string().c_str());
      ok_ = false;
    }
  }
  bool ok() const { return ok_; }

 private:
  fs::path folder_;
  bool ok_ = true;
};

// Builds a master record that is consistent in itself; the damage seeds then change single fields
// of it. The record length follows from the field count at four bytes a field, so 7 fields give
// 28. It is kept in one byte, which holds field counts up to 63.
fixture::MasterRecord Master(std::uint8_t number, const std::string& name, char period,
                             std::uint8_t fields) {
  fixture::MasterRecord r;
  r.fileNumber = number;
  r.name = name;
  // to_string takes the one-byte number as an int, so number 1 gives "S1" and not a control
  // character.
  r.symbol = "S" + std::to_string(number);
  r.period = period;
  r.fieldCount = fields;
  r.recordLength = static_cast<std::uint8_t>(4 * fields);
  r.firstDate = 1240101;
  r.lastDate = 1241231;
  return r;
}

// The counterpart of Master for the extended directory. The number is signed and wider than a
// byte, which allows 256, 300 and -5, and the layout is given as a bit mask: 127 has seven bits
// set, 255 has eight. Dates are written with the full year, 20240101 where Master has 1240101.
fixture::XMasterRecord XMaster(std::int16_t number, const std::string& name, char period,
                               std::uint8_t mask) {
  fixture::XMasterRecord r;
  r.symbol = "X" + std::to_string(number);
  r.name = name;
  r.period = period;
  r.fileNumber = number;
  r.fieldMask = mask;
  r.firstDate = 20240101;
  r.lastDate = 20241231;
  return r;
}

// Two base texts, master and xmaster, serve most of the seeds here, so changing a record in either
// one changes many seeds at once. Each text mixes ordinary records with one numbered 0.
bool WriteDirectorySeeds(const std::string& root) {
  using fuzzinputs::DirectoryInput;
  using fuzzinputs::Encode;
  SeedWriter w(root, "fuzz_directory");
  const std::string master =
      Str(fixture::MasterFile({Master(1, "DAILY SEVEN", 'D', 7), Master(2, "INTRA EIGHT", 'I', 8),
                               Master(3, "WEEKLY FIVE", 'W', 5), Master(0, "UNUSED", 'D', 7)}));
  const std::string xmaster = Str(fixture::XMasterFile(
      {XMaster(256, "EXTENDED DAILY", 'D', 127), XMaster(300, "EXTENDED INTRA", 'i', 255),
       XMaster(0, "UNUSED", 'D', 63), XMaster(-5, "NEGATIVE", 'D', 31),
       XMaster(301, "MASK NOT LISTED", 'D', 255)}));
  w.Put("good",
        Encode(DirectoryInput{fuzzinputs::kDirMasterPresent | fuzzinputs::kDirXMasterPresent,
                              master, xmaster}));
  w.Put("master-only", Encode(DirectoryInput{fuzzinputs::kDirMasterPresent, master, ""}));
  w.Put("no-master", Encode(DirectoryInput{fuzzinputs::kDirXMasterPresent, "", xmaster}));
  w.Put("no-busy-flag",
        Encode(DirectoryInput{fuzzinputs::kDirMasterPresent | fuzzinputs::kDirXMasterPresent |
                                  fuzzinputs::kDirNoBusyFlag,
                              master, xmaster}));
  // The cuts come off the end. Both texts must stay longer than their cut, since a smaller size
  // would wrap the unsigned subtraction and substr would then return the whole text. The flags are
  // the literal 3, which doesn't follow a change to the kDir constants.
  w.Put("cut-short", Encode(DirectoryInput{3, master.substr(0, master.size() - 20),
                                           xmaster.substr(0, xmaster.size() - 70)}));
  // Carries the same two texts as master-only and differs in the flags alone, so the flags must
  // separate a file of no bytes from one that isn't there.
  w.Put("zero-length-xmaster", Encode(DirectoryInput{3, master, ""}));
  w.Put("zero-length-master", Encode(DirectoryInput{3, "", xmaster}));

  fixture::MasterRecord nuls = Master(4, std::string(16, '\0'), 'D', 7);
  // The explicit length keeps the zero byte and what follows it. Without the 5 the symbol would be
  // just "AB".
  nuls.symbol = std::string("AB\0CD", 5);
  nuls.namePad = '\0';
  fixture::MasterRecord spaces = Master(5, "  PADDED", 'D', 7);
  w.Put("names-of-nuls", Encode(DirectoryInput{1, Str(fixture::MasterFile({nuls, spaces})), ""}));

  fixture::MasterRecord overflow = Master(6, "DATE TOO BIG", 'D', 7);
  // 1e10 is beyond 2147483647, the largest 32-bit signed integer, so this date has no valid
  // conversion to one.
  overflow.lastDate = 1e10f;
  w.Put("date-overflow", Encode(DirectoryInput{1, Str(fixture::MasterFile({overflow})), ""}));

  std::vector<fixture::MasterRecord> many;
  for (int i = 0; i < 300; ++i) {
    // The numbers run 1 to 255 and start again, so 0, the number of the unused records, doesn't
    // occur. Record 254 gets 255, record 255 gets 1, and the last 45 records repeat numbers 1 to
    // 45 under names of their own.
    many.push_back(Master(static_cast<std::uint8_t>(1 + i % 255), "N" + std::to_string(i), 'D', 7));
  }
  w.Put("master-300-used", Encode(DirectoryInput{3, Str(fixture::MasterFile(many)), xmaster}));
  return w.ok();
}

bool WritePriceFileSeeds(const std::string& root) {
  using fuzzinputs::Encode;
  using fuzzinputs::PriceFileInput;
  SeedWriter w(root, "fuzz_pricefile");
  // The field count, period and flag passed here travel beside the file bytes and aren't taken
  // from them. That lets a seed contradict its own file, as negative-fields does by giving -4 with
  // a seven-field file.
  const auto put = [&w](const std::string& name, std::int8_t fields, char period, bool mwd,
                        const std::string& file) {
    w.Put(name, Encode(PriceFileInput{fields, period, mwd, file}));
  };
  put("daily-7", 7, 'D', false,
      Str(fixture::PriceFile(7, {{1240115, 10.5f, 11.25f, 10, 11, 1500, 0},
                                 {1240116, 11, 12.5f, 10.75f, 12.25f, 2000, 3}})));
  put("daily-6", 6, 'W', false, Str(fixture::PriceFile(6, {{1240115, 1, 2, 0.5f, 1.5f, 100}})));
  put("daily-5", 5, 'M', true, Str(fixture::PriceFile(5, {{991231, 2, 1, 1.5f, 12345678}})));
  put("quarter-7", 7, 'Q', false, Str(fixture::PriceFile(7, {{1050315, 1, 1, 1, 1, 1, 1}})));
  // Intraday rows hold a time such as 93000 as their second value, so their prices start one place
  // later than in the daily rows.
  put("intra-4", 4, 'I', false, Str(fixture::PriceFile(4, {{1240115, 93000, 100.5f, 7}})));
  put("intra-6", 6, 'i', false, Str(fixture::PriceFile(6, {{1240115, 1093015, 101, 99, 100, 7}})));
  put("intra-7", 7, 'I', false,
      Str(fixture::PriceFile(7, {{1240115, 160000, 1, 2, 0.5f, 1.5f, 9}})));
  put("intra-8", 8, 'I', true,
      Str(fixture::PriceFile(8, {{1240115, 93000, 100, 101, 99, 100.5f, 7, 1},
                                 {1240115, 93100, 100.5f, 102, 100, 101, 8, 2}})));
  // The zero dates stand before and after the one dated row, so a reader meets them both as the
  // first and as the last record.
  put("zero-dates", 7, 'D', false,
      Str(fixture::PriceFile(
          7, {{0, 1, 1, 1, 1, 1, 1}, {1240115, 2, 2, 2, 2, 2, 2}, {0, 3, 3, 3, 3, 3, 3}})));
  put("all-zero-dates", 5, 'D', false, Str(fixture::PriceFile(5, {{0, 1, 1, 1, 1}})));
  const std::string three = Str(fixture::PriceFile(
      7, {{1240115, 1, 1, 1, 1, 1, 1}, {1240116, 2, 2, 2, 2, 2, 2}, {1240117, 3, 3, 3, 3, 3, 3}}));
  // A seven-field record takes 28 bytes and so does the header, which makes the whole file 112
  // bytes. Taking off 10 leaves the third record with 18 of its 28.
  put("cut-short", 7, 'D', false, three.substr(0, three.size() - 10));
  // The header and 14 bytes, half of the first record, so no record is complete.
  put("half-record", 7, 'D', false, three.substr(0, 28 + 14));
  put("header-only", 7, 'D', false, three.substr(0, 28));
  put("empty", 7, 'D', false, "");
  put("date-overflow", 7, 'D', false, Str(fixture::PriceFile(7, {{1e10f, 1, 1, 1, 1, 1, 1}})));
  // 1e30 still fits a float but is far beyond any 32-bit or 64-bit integer.
  put("value-huge", 7, 'D', false, Str(fixture::PriceFile(7, {{1240115, 1e30f, 1, 1, 1, 1, 1}})));
  put("no-layout", 9, 'D', false, Str(fixture::PriceFile(9, {{1240115, 1, 1, 1, 1, 1, 1, 1, 1}})));
  // Five fields also occur in daily-5 with a different period; the good intraday seeds use 4, 6, 7
  // and 8. The pair of period and count is what matters here.
  put("intra-5-no-layout", 5, 'I', false, Str(fixture::PriceFile(5, {{1240115, 1, 1, 1, 1}})));
  put("negative-fields", -4, 'D', false, three);
  std::string nan = three;
  nan[28] = nan[29] = '\xFF';
  nan[30] = nan[31] = '\x7F';  // field 1 of the first data record is an IEEE NaN
  put("nan-date", 7, 'D', false, nan);
  return w.ok();
}

// Records in this format vary in length because each text has its length in front. Cut points are
// therefore measured from the bytes of a built record and not from a fixed record size.
bool WriteMidfSeeds(const std::string& root) {
  SeedWriter w(root, "fuzz_midf");
  fixture::MidfRecord a;
  a.name = "EURUSD 1M   ";
  a.symbol = "EURUSD";
  a.fileNumber = 3;
  a.period = "i";
  a.lastDate = 20241231;
  a.firstDate = 240101;
  // The variants are copies of a, so a must be complete before this line; a field set later would
  // be missing from them.
  fixture::MidfRecord unused = a;
  unused.fileNumber = 0;
  fixture::MidfRecord negative = a;
  negative.fileNumber = -7;
  fixture::MidfRecord nuls = a;
  nuls.name = std::string("\0\0\0\0", 4);
  // The 11 counts two spaces, LEAD, the zero byte and TAIL. It has to change with the literal.
  nuls.symbol = std::string("  LEAD\0TAIL", 11);
  nuls.fileNumber = 4;
  const std::string good = Str(fixture::MidfFile({a, unused, negative, nuls}));
  w.Put("good", good);
  w.Put("empty", "");
  w.Put("cut-in-date", good.substr(0, good.size() - 2));
  // The file starts with the bytes of a, so one byte more ends inside the two-byte name length of
  // the second record.
  w.Put("cut-in-length", good.substr(0, Str(fixture::MidfRecordBytes(a)).size() + 1));
  std::string past = Str(fixture::MidfRecordBytes(a));
  past += '\x40';  // a name length of 64 with three bytes behind it
  past += '\0';
  past += "abc";
  w.Put("length-past-end", past);
  std::string below = Str(fixture::MidfRecordBytes(a));
  below += "\xFF\xFF";  // a name length of -1
  // A whole record follows the bad length, so the reader still has plenty of bytes left when it
  // meets the -1. In length-past-end it runs short instead.
  below += Str(fixture::MidfRecordBytes(a));
  w.Put("length-below-zero", below);
  return w.ok();
}

// A flat bar with all four prices equal. The braces initialise the fields not set here, so the
// seed bytes don't depend on leftover memory.
Moddef::PriceBar Bar(int32_t date, int32_t time, double close) {
  Moddef::PriceBar bar{};
  bar.date = date;
  bar.time = time;
  bar.open = bar.high = bar.low = bar.close = close;
  bar.volume = 100;
  return bar;
}

bool WriteIdfSeeds(const std::string& root) {
  SeedWriter w(root, "fuzz_idf");
  Moddef::PriceBar odd = Bar(20240115, 930115, std::numeric_limits<double>::quiet_NaN());
  odd.high = std::numeric_limits<double>::infinity();
  odd.low = -std::numeric_limits<double>::infinity();
  // Negative zero compares equal to 0 and differs only in its sign bit, so a plain comparison
  // won't notice if the sign is lost.
  odd.volume = -0.0;
  const std::string good =
      Str(fixture::IdfFile({Bar(20240115, 930000, 1.0875), Bar(0, 0, 9), Bar(-20240115, 0, 9), odd,
                            Bar(2147483647, -2147483647 - 1, 1e300)}));
  w.Put("good", good);
  w.Put("empty", "");
  w.Put("28-bytes", good.substr(0, 28));
  w.Put("29-bytes", good.substr(0, 29));
  w.Put("84-bytes", good.substr(0, 84));
  w.Put("only-skipped", Str(fixture::IdfFile({Bar(0, 0, 1), Bar(-1, 0, 1)})));
  return w.ok();
}

// Puts the line end after every line, the last one included.
std::string SettingsText(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines)
    text += line + end;
  return text;
}

// The 27 fixed lines of a settings file that loads. Element n is line n + 1, so the numbers sit in
// elements 2 to 15. Tests below overwrite elements by index, so an insertion here would shift them
// onto other fields.
std::vector<std::string> StandardLines() {
  return {"exp", "/tmp/out", "20240101", "0",        "20241231", "2359999", "1",  "3", "4",
          "2",   "5",        "6",        "7",        "8",        "9",       "10", "I", "D",
          "W",   "M",        "Y",        "YYYYMMDD", "HHMMSS",   ",",       "",   ".", ""};
}

bool WriteSettingsSeeds(const std::string& root) {
  SeedWriter w(root, "fuzz_settings");
  std::vector<std::string> lines = StandardLines();
  lines.insert(lines.end(), {"/data/F1.DAT", "", "   /data/F256.MWD  ", "\t", "/store/I3.IDF"});
  // The same 32 lines with each of the three line ends, which should load into equal records.
  w.Put("crlf", SettingsText(lines, "\r\n"));
  w.Put("lf", SettingsText(lines, "\n"));
  w.Put("cr", SettingsText(lines, "\r"));
  std::string noEnd = SettingsText(StandardLines(), "\r\n");
  noEnd.resize(noEnd.size() - 2);
  w.Put("27-no-end", noEnd);
  std::vector<std::string> short26 = StandardLines();
  short26.pop_back();
  w.Put("26-lines", SettingsText(short26, "\r\n"));
  std::vector<std::string> numbers = StandardLines();
  numbers[2] = " 2 0 2 4 0 1 1 5 trailing words";
  numbers[3] = "&H7FFFFFFF";
  numbers[4] = "&o17";
  numbers[5] = "2.5e3";
  numbers[6] = "-0.5";
  numbers[7] = "4 close";
  numbers[8] = ".5";
  w.Put("numbers", SettingsText(numbers, "\r\n"));
  std::vector<std::string> outOfRange = StandardLines();
  outOfRange[9] = "12345678901";
  w.Put("out-of-range", SettingsText(outOfRange, "\r\n"));
  w.Put("empty", "");
  return w.ok();
}

// The standard input is filled in completely first, and each variant is a fresh copy of it, so no
// variant inherits another's changes.
bool WriteFormatSeeds(const std::string& root) {
  using fuzzinputs::Encode;
  using fuzzinputs::FormatInput;
  SeedWriter w(root, "fuzz_format");
  FormatInput standard;
  standard.bar = Bar(20240115, 930115, 1234567.891);
  standard.bar.volume = 1500;
  standard.texts[0] = ",";
  standard.texts[1] = ".";
  standard.texts[2] = "DD/MM/YYYY";
  standard.texts[3] = "HH:MM:SS";
  standard.texts[4] = ",";
  standard.texts[5] = "";
  standard.texts[6] = "D";
  standard.texts[7] = "ENI";
  w.Put("standard", Encode(standard));

  FormatInput tabs = standard;
  tabs.texts[4] = "\t";
  tabs.texts[5] = "\"";
  tabs.periodSelector = 0;
  tabs.positions[0] = tabs.positions[7] = 1;  // ticker and close share a cell
  tabs.positions[9] = 0;
  tabs.positions[8] = -1;
  tabs.texts[2] = "dd.mm.yy";
  tabs.texts[3] = "hhmm";
  w.Put("tabs-qualifier-shared-cell", Encode(tabs));

  FormatInput odd = standard;
  odd.bar.open = std::numeric_limits<double>::quiet_NaN();
  odd.bar.high = std::numeric_limits<double>::infinity();
  odd.bar.low = -std::numeric_limits<double>::infinity();
  // Rounds to zero at four decimals while still being negative, which tests how the sign is
  // written.
  odd.bar.close = -0.00001;
  odd.bar.volume = 1e300;
  // 0.03125 is 1/32 and exact in binary, so rounding it to four decimals is a true tie between
  // 0.0312 and 0.0313.
  odd.bar.openInterest = 0.03125;
  odd.bar.date = -1;
  odd.bar.time = -2147483647 - 1;
  odd.texts[2] = "DD-MMM-YYYYY";
  odd.texts[3] = "MM:SS";
  odd.periodSelector = 200;
  w.Put("not-finite-and-odd-keys", Encode(odd));

  FormatInput wide = standard;
  wide.bigColumn = 3;  // the period column past the million-cell limit
  wide.positions[3] = 1;
  w.Put("too-many-cells", Encode(wide));

  FormatInput none = standard;
  for (std::int8_t& p : none.positions)
    p = 0;
  w.Put("no-columns", Encode(none));
  return w.ok();
}

}  // namespace

// The records cover a long name, an empty one, number 0 and a number used twice: fed and duplicate
// share number 1 and the symbol but differ in both names.
bool WriteEMasterSeeds(const std::string& root) {
  SeedWriter w(root, "fuzz_emaster");
  const fixture::EMasterRecord fed{1, "FF88", "30-Day Fed Fund", "30-Day Fed Funds C 198810", '\0'};
  const fixture::EMasterRecord blanks{2, "TWO", "SHORT TWO", "Second Long Name", ' '};
  const fixture::EMasterRecord emptyLong{3, "THREE", "SHORT THREE", "", '\0'};
  const fixture::EMasterRecord unused{0, "NONE", "NONE", "Unused", '\0'};
  const fixture::EMasterRecord duplicate{1, "FF88", "DUP", "A Later Record", '\0'};
  const std::string good = Str(fixture::EMasterFile({fed, blanks, emptyLong, unused, duplicate}));
  w.Put("good", good);
  w.Put("header-only", Str(fixture::EMasterFile({})));
  w.Put("cut-short", good.substr(0, good.size() - 50));
  w.Put("shorter-than-header", good.substr(0, 100));
  // The second argument sets the record count independently of the records given: 200 with one
  // record here, 1 with two records in the next seed.
  w.Put("count-beyond-records", Str(fixture::EMasterFile({fed}, 200)));
  w.Put("count-below-records", Str(fixture::EMasterFile({fed, blanks}, 1)));
  return w.ok();
}

// Returns 2 for a wrong argument count, before any folder is touched, 1 if a seed could not be
// written, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_ROOT\n");
    return 2;
  }
  const std::string root = argv[1];
  bool ok = WriteDirectorySeeds(root);
  // The call stands to the left of && so that it runs even after an earlier failure. With ok
  // first, one failed target would leave the later folders without fresh seeds.
  ok = WriteEMasterSeeds(root) && ok;
  ok = WritePriceFileSeeds(root) && ok;
  ok = WriteMidfSeeds(root) && ok;
  ok = WriteIdfSeeds(root) && ok;
  ok = WriteSettingsSeeds(root) && ok;
  ok = WriteFormatSeeds(root) && ok;
  return ok ? 0 : 1;
}
