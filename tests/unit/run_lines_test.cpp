// Header and data lines: the positional layout, the two fill orders, separators, qualifier, period
// texts and the cell formatting as it reaches the lines; the plan path against the one-call path.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/Moddef.h"
#include "run/DataLineWriter.h"
#include "run/LinePlan.h"
#include "run/Modmain.h"
#include "tests/fixture/Layouts.h"

namespace {

using Moddef::BarArray;
using Moddef::ExportSettings;
using Moddef::PriceBar;

// The layout starts empty, so a test names just the columns it wants. lColName is not among those
// zeroed here; the test that prints a name sets it itself.
void ClearPositions(ExportSettings& s) {
  s.lColTicker = s.lColPer = s.lColDate = s.lColTime = s.lColOpen = 0;
  s.lColHigh = s.lColLow = s.lColClose = s.lColVol = s.lColOI = 0;
}

// The time key 930115 comes out as 093000 in the lines below: hour and minute are 0930, and the
// last three digits do not reach the seconds. The prices mix whole and broken numbers because they
// print differently: 2 stays 2, while 1.5 is padded to 1.5000.
PriceBar SampleBar() {
  PriceBar bar{};
  bar.date = 20240115;
  bar.time = 930115;
  bar.open = 1.5;
  bar.high = 2;
  bar.low = 1;
  bar.close = 1.25;
  bar.volume = 1500;
  bar.openInterest = 0;
  return bar;
}

// Element 0 is a placeholder, so that the bars are numbered from 1 as BuildDataLine expects: three
// bars give an array of four.
BarArray ArrayOf(const std::vector<PriceBar>& bars) {
  BarArray array(1, PriceBar{});
  array.insert(array.end(), bars.begin(), bars.end());
  return array;
}

// One layout and the two lines it must give. The change is applied to the standard settings, so a
// case states just what differs from them.
struct LineCase {
  const char* name;
  std::function<void(ExportSettings&)> change;
  std::string symbol;
  int32_t periodCode;
  PriceBar bar;
  std::string header;
  std::string data;
};

// GoogleTest finds this through the namespace of LineCase, so both must stay in the same one.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class LineLayout : public ::testing::TestWithParam<LineCase> {};

// The header depends on the settings alone; symbol, period code and bar go into the data line
// only. The case's bar is the single one in the array, hence bar number 1.
TEST_P(LineLayout, HeaderAndDataLine) {
  const LineCase& c = GetParam();
  ExportSettings settings = fixture::StandardLineSettings();
  c.change(settings);
  EXPECT_EQ(Modmain::BuildHeaderLine(settings), c.header);
  const BarArray bars = ArrayOf({c.bar});
  EXPECT_EQ(Modmain::BuildDataLine(c.symbol, 1, c.periodCode, settings, bars), c.data);
}

// A line is as long as its highest position, and a position below it that no column takes reads
// N/A. Where columns share a position one of them wins, and the winner can differ between header
// and data line.
const LineCase kLineCases[] = {
    {"FullLayout", [](ExportSettings&) {}, "ENI", 70, SampleBar(),
     "<ticker>,<per>,<date>,<time>,<open>,<high>,<low>,<close>,<vol>,<o/i>",
     "ENI,D,20240115,093000,1.5000,2,1,1.2500,1500,0"},
    {"GapsHoldNotAvailable",
     [](ExportSettings& s) {
       // Positions 1, 2 and 5 are taken, so the line has five cells and the third and fourth are
       // N/A.
       ClearPositions(s);
       s.lColTicker = 1;
       s.lColDate = 2;
       s.lColClose = 5;
     },
     "ENI", 70, SampleBar(), "<ticker>,<date>,N/A,N/A,<close>", "ENI,20240115,N/A,N/A,1.2500"},
    {"AllPositionsZeroOrNegative",
     [](ExportSettings& s) {
       ClearPositions(s);
       s.lColTicker = -1;
       s.lColClose = -7;
     },
     "ENI", 70, SampleBar(), "", ""},
    {"NegativePositionLeavesColumnOut",
     [](ExportSettings& s) {
       // The period leaves a gap at position 2, which still counts because later columns follow
       // it. Open interest was the last column, so dropping it shortens the line to nine cells
       // instead.
       s.lColPer = -2;
       s.lColOI = 0;
     },
     "ENI", 70, SampleBar(), "<ticker>,N/A,<date>,<time>,<open>,<high>,<low>,<close>,<vol>",
     "ENI,N/A,20240115,093000,1.5000,2,1,1.2500,1500"},
    {"TabSeparator", [](ExportSettings& s) { s.sFieldSep = "\t"; }, "ENI", 70, SampleBar(),
     "<ticker>   <per>   <date>   <time>   <open>   <high>   <low>   <close>   <vol>   <o/i>",
     "ENI\tD\t20240115\t093000\t1.5000\t2\t1\t1.2500\t1500\t0"},
    {"TwoTabsAreNotATabSeparator",
     [](ExportSettings& s) {
       // A separator of exactly one tab becomes three spaces in the header while the data keeps
       // the tab. Two tabs get no such treatment and stand unchanged in both lines.
       ClearPositions(s);
       s.lColTicker = 1;
       s.lColClose = 2;
       s.sFieldSep = "\t\t";
     },
     "ENI", 70, SampleBar(), "<ticker>\t\t<close>", "ENI\t\t1.2500"},
    {"EmptySeparatorRunsCellsTogether",
     [](ExportSettings& s) {
       ClearPositions(s);
       s.lColTicker = 1;
       s.lColClose = 3;
       s.sFieldSep = "";
     },
     "ENI", 70, SampleBar(), "<ticker>N/A<close>", "ENIN/A1.2500"},
    {"DoubleQuoteQualifier", [](ExportSettings& s) { s.sTextQualifier = "\""; }, "ENI", 70,
     SampleBar(), "<ticker>,<per>,<date>,<time>,<open>,<high>,<low>,<close>,<vol>,<o/i>",
     "\"ENI\",\"D\",20240115,093000,1.5000,2,1,1.2500,1500,0"},
    {"QualifierNotEscapedInsideSymbol",
     [](ExportSettings& s) {
       // The apostrophe of the symbol is neither doubled nor escaped in this form. Cells quoted
       // for readers of delimited text come from a plan made with bQuotedCells.
       ClearPositions(s);
       s.lColTicker = 1;
       s.sTextQualifier = "'";
     },
     "O'NEIL", 70, SampleBar(), "<ticker>", "'O'NEIL'"},
    {"PeriodCodeZeroGivesTwoQualifiers",
     [](ExportSettings& s) {
       // Code 0 has no period text, yet the cell is still wrapped, which leaves a bare pair of
       // qualifiers.
       ClearPositions(s);
       s.lColTicker = 1;
       s.lColPer = 2;
       s.sTextQualifier = "\"";
     },
     "ENI", 0, SampleBar(), "<ticker>,<per>", "\"ENI\",\"\""},
    {"TickerAndCloseShareAPosition",
     [](ExportSettings& s) {
       // The header shows the ticker and the data line the close, though both columns stand at
       // position 1: the two lines settle a shared position in different orders.
       ClearPositions(s);
       s.lColTicker = 1;
       s.lColClose = 1;
     },
     "ENI", 70, SampleBar(), "<ticker>", "1.2500"},
    {"VolumeWinsTheHeaderPeriodTheData",
     [](ExportSettings& s) {
       // Three columns meet at position 2. The volume takes it in the header and the period in the
       // data, where code 80 gives W.
       ClearPositions(s);
       s.lColVol = 2;
       s.lColPer = 2;
       s.lColTime = 2;
       s.lColTicker = 1;
     },
     "ENI", 80, SampleBar(), "<ticker>,<vol>", "ENI,W"},
    {"TimeAfterTickerInBothOrders",
     [](ExportSettings& s) {
       ClearPositions(s);
       s.lColTicker = 1;
       s.lColTime = 1;
     },
     "ENI", 70, SampleBar(), "<time>", "093000"},
    {"OpenInterestBeforePeriodInBothOrders",
     [](ExportSettings& s) {
       ClearPositions(s);
       s.lColOI = 1;
       s.lColPer = 1;
     },
     "ENI", 90, SampleBar(), "<per>", "M"},
    {"CommaDecimalsDotThousandsDayFirstDates",
     [](ExportSettings& s) {
       // Thousands are grouped in whole and negative numbers alike: 1500 gives 1.500 and -1234.5
       // gives -1.234,5000. The low of 0.03125 lies exactly halfway between 0.0312 and 0.0313 and
       // must print as the lower one.
       ClearPositions(s);
       s.lColDate = 1;
       s.lColTime = 2;
       s.lColOpen = 3;
       s.lColVol = 4;
       s.lColOI = 5;
       s.lColLow = 6;
       s.sFieldSep = ";";
       s.sDecimalSep = ",";
       s.sThousandsSep = ".";
       s.sFileDateFormat = "DD/MM/YYYY";
       s.sFileTimeFormat = "HH:MM";
     },
     "ENI", 70,
     [] {
       // 1234567.891 needs two group marks and one padding zero: 1.234.567,8910.
       PriceBar bar = SampleBar();
       bar.open = 1234567.891;
       bar.volume = 1500;
       bar.openInterest = -1234.5;
       bar.low = 0.03125;
       return bar;
     }(),
     "<date>;<time>;<open>;<vol>;<o/i>;<low>",
     "15/01/2024;09:30;1.234.567,8910;1.500;-1.234,5000;0,0312"},
    {"PatternWithoutTokensGivesKeyDigits",
     [](ExportSettings& s) {
       // DD/MM has no year and MM:SS no hour. Such a pattern is not filled in part: the cell holds
       // the digits of the key, so the time reads 930115 and not 093000.
       ClearPositions(s);
       s.lColDate = 1;
       s.lColTime = 2;
       s.sFileDateFormat = "DD/MM";
       s.sFileTimeFormat = "MM:SS";
     },
     "ENI", 70, SampleBar(), "<date>,<time>", "20240115,930115"},
    {"SixDigitDateKeyAndMidnight",
     [](ExportSettings& s) {
       ClearPositions(s);
       s.lColDate = 1;
       s.lColTime = 2;
       s.sFileDateFormat = "DD/MM/YYYY";
       s.sFileTimeFormat = "HH:MM:SS";
     },
     "ENI", 70,
     [] {
       // A six-digit key carries a two-digit year, 99 for 1999. Time 0 must print as midnight with
       // all its zeros, not as an empty cell.
       PriceBar bar = SampleBar();
       bar.date = 990115;
       bar.time = 0;
       return bar;
     }(),
     "<date>,<time>", "15/01/1999,00:00:00"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineLayout, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& param) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // and each must be unique within the suite.
                           return std::string(param.param.name);
                         });

// With the period as the only column, the line is the period text itself. Codes match exactly: 71
// and -70 give an empty text, not the daily one.
TEST(LinePeriodText, ChosenByPeriodCode) {
  ExportSettings settings = fixture::StandardLineSettings();
  ClearPositions(settings);
  settings.lColPer = 1;
  settings.sPerIntraday = "intra";
  settings.sPerDaily = "day";
  settings.sPerWeekly = "week";
  settings.sPerMonthly = "month";
  settings.sPerYearly = "year";
  const BarArray bars = ArrayOf({SampleBar()});
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {{30, "intra"}, {70, "day"}, {80, "week"}, {90, "month"},
               {100, "year"}, {0, ""},     {71, ""},     {-70, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(Modmain::BuildDataLine("X", 1, c.code, settings, bars), c.text) << c.code;
  }
}

TEST(LineBars, ReadsOnlyTheBarAskedFor) {
  ExportSettings settings = fixture::StandardLineSettings();
  ClearPositions(settings);
  settings.lColDate = 1;
  settings.lColClose = 2;
  PriceBar a = SampleBar();
  PriceBar b = SampleBar();
  PriceBar c = SampleBar();
  b.date = 20240116;
  b.close = 7;
  c.date = 20240117;
  c.close = 8;
  // The three bars differ in date and close, so a number that is off by one shows up in the text.
  const BarArray bars = ArrayOf({a, b, c});
  EXPECT_EQ(Modmain::BuildDataLine("X", 2, 70, settings, bars), "20240116,7");
  EXPECT_EQ(Modmain::BuildDataLine("X", 3, 70, settings, bars), "20240117,8");
  // A bar number outside 1..n cannot be built.
  EXPECT_EQ(Modmain::BuildDataLine("X", 0, 70, settings, bars), "");
  // The array has four elements, the placeholder and three bars, so 3 is the last valid number.
  // Bar 0 is refused too, although an element stands there.
  EXPECT_EQ(Modmain::BuildDataLine("X", 4, 70, settings, bars), "");
  // This array lacks even the placeholder, so bar 1 lies past its end.
  EXPECT_EQ(Modmain::BuildDataLine("X", 1, 70, settings, BarArray()), "");
}

TEST(LineCellLimit, MillionCellsBuiltOneMoreNot) {
  ExportSettings settings = fixture::StandardLineSettings();
  ClearPositions(settings);
  settings.lColTicker = 1;
  settings.lColClose = 1000000;
  const BarArray bars = ArrayOf({SampleBar()});

  const std::string header = Modmain::BuildHeaderLine(settings);
  const std::string data = Modmain::BuildDataLine("X", 1, 70, settings, bars);
  // 999,998 "N/A" cells between the two columns, 999,999 separators.
  const std::size_t gaps = 999998;
  // Each gap costs four bytes, its N/A and the separator before it. Around the gaps stand 8 bytes
  // of <ticker>, one last separator and 7 of <close>: 4,000,008 in all. The data line is counted
  // alike with X and 1.2500 and comes to 4,000,000.
  EXPECT_EQ(header.size(), 8 + gaps * 4 + 1 + 7);
  EXPECT_EQ(header.substr(0, 13), "<ticker>,N/A,");
  EXPECT_EQ(header.substr(header.size() - 12), ",N/A,<close>");
  EXPECT_EQ(data.size(), 1 + gaps * 4 + 1 + 6);
  EXPECT_EQ(data.substr(data.size() - 11), ",N/A,1.2500");

  // One cell past the limit, all three ways of building a line must refuse. AppendDataLine has no
  // result to report this by, so a plan that is not valid leaves the buffer as it was.
  settings.lColClose = 1000001;
  EXPECT_EQ(Modmain::BuildHeaderLine(settings), "");
  EXPECT_EQ(Modmain::BuildDataLine("X", 1, 70, settings, bars), "");
  Modmain::LinePlan plan;
  EXPECT_FALSE(Modmain::MakeLinePlan("X", 70, settings, plan));
  EXPECT_FALSE(plan.valid);
  std::string out = "kept";
  Modmain::AppendDataLine(plan, SampleBar(), out);
  EXPECT_EQ(out, "kept");

  // The largest int32_t must meet the same refusal; adding one to it in that type would overflow.
  settings.lColClose = INT32_MAX;
  EXPECT_EQ(Modmain::BuildHeaderLine(settings), "");
  EXPECT_EQ(Modmain::BuildDataLine("X", 1, 70, settings, bars), "");
}

TEST(LinePlan, AppendsAfterWhatTheBufferHolds) {
  ExportSettings settings = fixture::StandardLineSettings();
  Modmain::LinePlan plan;
  ASSERT_TRUE(Modmain::MakeLinePlan("ENI", 70, settings, plan));
  // The buffer keeps what it holds, and no line end is added after the new line: that is left to
  // the caller.
  std::string out = "first line\r\n";
  Modmain::AppendDataLine(plan, SampleBar(), out);
  EXPECT_EQ(out, "first line\r\nENI,D,20240115,093000,1.5000,2,1,1.2500,1500,0");

  // A layout without columns still makes a valid plan, one that appends nothing, unlike the
  // refused plan of the cell limit. The plan object is used again, so nothing of the first layout
  // may remain in it.
  ClearPositions(settings);
  ASSERT_TRUE(Modmain::MakeLinePlan("ENI", 70, settings, plan));
  out = "x";
  Modmain::AppendDataLine(plan, SampleBar(), out);
  EXPECT_EQ(out, "x");
}

// The export command's cells as readers of delimited text take them (issue 36): only a cell that
// could be split or ended is quoted, with its quotes doubled; a qualifier wraps every text cell and
// doubles itself; numbers are quoted only where a mark could hold the separator, decided per plan;
// a number the file does not store is an empty cell. A session's plan keeps its qualifier as is.
TEST(LinePlan, QuotedCellsAsReadersTakeThem) {
  // stored is a bit mask of the numbers the file holds. 63 sets the six lowest bits; clearing bit
  // 0 empties the cell of the open and leaves the close alone.
  struct Case {
    const char* what;
    std::string separator, qualifier, decimal, thousands, name;
    bool quoted;
    unsigned stored;
    std::string line;
  };
  // With both separator and decimal mark a comma, 1.5 would read as two cells, so it becomes
  // "1,5". With a qualifier set, the qualifier does that work: '1;5'. The date is not a text cell,
  // so a qualifier alone leaves it bare.
  const Case cases[] = {
      {"a plain name", ",", "", ".", "", "ACME CORP", true, 63, "ENI,ACME CORP,20240115,1.5,1.25"},
      {"a date pattern that holds the separator", "/", "", ".", "", "A", true, 63,
       "ENI/A/\"15/01/2024\"/1.5/1.25"},
      {"the separator in a name", ",", "", ".", "", "Light, Sweet", true, 63,
       "ENI,\"Light, Sweet\",20240115,1.5,1.25"},
      {"a quote and a CR", ",", "", ".", "", "Say \"Hi\"\rX", true, 63,
       "ENI,\"Say \"\"Hi\"\"\rX\",20240115,1.5,1.25"},
      {"an LF", ";", "", ".", "", "A\nB", true, 63, "ENI;\"A\nB\";20240115;1.5;1.25"},
      {"another separator leaves a comma be", ";", "", ",", "", "Light, Sweet", true, 63,
       "ENI;Light, Sweet;20240115;1,5;1,25"},
      {"the decimal mark is the separator", ",", "", ",", "", "A", true, 63,
       "ENI,A,20240115,\"1,5\",\"1,25\""},
      {"a qualifier wraps every text cell", ",", "'", ".", "", "O'Brien, Ltd", true, 63,
       "'ENI','O''Brien, Ltd',20240115,1.5,1.25"},
      {"a qualifier for the numbers too", ";", "'", ";", "", "A", true, 63,
       "'ENI';'A';20240115;'1;5';'1;25'"},
      {"an open the file does not store", ",", "", ".", "", "A", true, 63 & ~1u,
       "ENI,A,20240115,,1.25"},
      {"a session's qualifier as it is", ",", "\"", ".", "", "Say \"Hi\"", false, 63,
       "\"ENI\",\"Say \"Hi\"\",20240115,1.5,1.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportSettings s = fixture::StandardLineSettings();
    ClearPositions(s);
    s.lColTicker = 1;
    s.lColName = 2;
    s.lColDate = 3;
    s.lColOpen = 4;
    s.lColClose = 5;
    s.sFieldSep = c.separator;
    s.sTextQualifier = c.qualifier;
    s.sDecimalSep = c.decimal;
    s.sThousandsSep = c.thousands;
    // The pattern makes the date 15/01/2024, which holds the separator twice and has to be quoted.
    // The other cases keep the standard pattern, whose 20240115 never needs it.
    if (c.separator == "/") s.sFileDateFormat = "DD/MM/YYYY";
    // With these values the open prints as 1.5, without the padding to 1.5000 seen in the plain
    // form.
    Modmain::LineValues values;
    values.bStoredValues = true;
    values.bQuotedCells = c.quoted;
    values.storedNumbers = c.stored;
    Modmain::LinePlan plan;
    ASSERT_TRUE(Modmain::MakeLinePlan("ENI", 70, s, plan, values, c.name));
    std::string out;
    Modmain::AppendDataLine(plan, SampleBar(), out);
    EXPECT_EQ(out, c.line);
  }
}

// The export writes through the plan; any difference from the one-call form would show up only in
// output files, so both are compared over many layouts, separators and bars.
TEST(LinePlan, SameTextAsBuildDataLine) {
  // The fixed seed makes a failure repeatable. The distribution's results are left to the standard
  // library, so another library may draw other layouts.
  std::mt19937 random(12345);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const std::vector<std::string> separators = {",", ";", "\t", "", " ", "||", "\t\t"};
  const std::vector<std::string> qualifiers = {"", "\"", "'", "<<"};
  const std::vector<std::string> decimals = {".", ",", ""};
  const std::vector<std::string> thousands = {"", ".", ",", "'", " "};
  const std::vector<std::string> dates = {"YYYYMMDD", "DD/MM/YYYY", "YY-MM-DD", "DD/MM", ""};
  const std::vector<std::string> times = {"HHMMSS", "HH:MM", "hh.mm", "MM:SS", ""};
  // 0 and 55 are codes without a period text, so empty period cells are compared too.
  const std::vector<int32_t> periods = {0, 30, 70, 80, 90, 100, 55};
  // Several values sit at the edge of four decimals: 999.99996 rounds up to 1000 and so gains a
  // thousands mark, and -0.00001 rounds to zero. The picks below use the fixed range 0 to 11,
  // which must change with the length of this list.
  const std::vector<double> values = {
      0, 1, -1, 0.5, 1234567.891, -1234.5, 999.99996, 0.03125, 1e15, -0.00001, 12.3, 1000000.00001};

  BarArray bars(1, PriceBar{});
  for (int i = 0; i < 40; ++i) {
    PriceBar bar{};
    // About half the keys have eight digits; the rest run from negative numbers to six digits.
    // Many are no calendar date, and both forms must still agree on them.
    bar.date = pick(0, 1) != 0 ? pick(19000101, 20991231) : pick(-1000, 991231);
    bar.time = pick(0, 2359999);
    bar.open = values[static_cast<std::size_t>(pick(0, 11))];
    bar.high = values[static_cast<std::size_t>(pick(0, 11))];
    bar.low = values[static_cast<std::size_t>(pick(0, 11))];
    // The added thousandths give the close many more fractions than the list alone.
    bar.close = values[static_cast<std::size_t>(pick(0, 11))] + pick(0, 999) / 1000.0;
    bar.volume = pick(0, 100000000);
    bar.openInterest = values[static_cast<std::size_t>(pick(0, 11))];
    bars.push_back(bar);
  }

  // The list must not be empty, or the upper bound would be -1.
  auto any = [&pick](const auto& list) {
    return list[static_cast<std::size_t>(pick(0, static_cast<int>(list.size()) - 1))];
  };
  for (int round = 0; round < 300; ++round) {
    ExportSettings s = fixture::StandardLineSettings();
    // Ten columns over the range -1 to 12 bring columns left out, gaps and shared positions, so
    // the order in which columns win is compared as well.
    int32_t* positions[] = {&s.lColTicker, &s.lColDate, &s.lColTime,  &s.lColPer, &s.lColOpen,
                            &s.lColHigh,   &s.lColLow,  &s.lColClose, &s.lColVol, &s.lColOI};
    for (int32_t* p : positions)
      *p = pick(-1, 12);
    s.sFieldSep = any(separators);
    s.sTextQualifier = any(qualifiers);
    s.sDecimalSep = any(decimals);
    s.sThousandsSep = any(thousands);
    s.sFileDateFormat = any(dates);
    s.sFileTimeFormat = any(times);
    const int32_t period = any(periods);
    const std::string symbol = pick(0, 3) == 0 ? std::string() : "SYM" + std::to_string(round);

    Modmain::LinePlan plan;
    // Every drawn layout must give a valid plan, even with an empty symbol. One plan serves all 40
    // bars of the round, so anything it carried from one bar to the next would show as a
    // difference.
    ASSERT_TRUE(Modmain::MakeLinePlan(symbol, period, s, plan));
    std::string out;
    // Starts at 1 to pass over the placeholder.
    for (int32_t i = 1; i < static_cast<int32_t>(bars.size()); ++i) {
      out.clear();  // the buffer is reused from bar to bar, as in the export
      Modmain::AppendDataLine(plan, bars[static_cast<std::size_t>(i)], out);
      ASSERT_EQ(out, Modmain::BuildDataLine(symbol, i, period, s, bars))
          << "round " << round << " bar " << i;
    }
  }
}

}  // namespace
