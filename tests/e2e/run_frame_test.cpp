// The run frame through the real executable: the log of every way a run can go without exporting
// a file, the language word, the size limit of the log, and the refusal of a second instance.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/TestSupport.h"

namespace {

const char kNoFileEnglish[] = "No file to export - Error 1008";
const char kNoFileItalian[] = "Nessun file da esportare - Error 1008";
const char kSettingsEnglish[] = "Opening configuration file error";
const char kSettingsItalian[] = "Errore durante l'apertura del file di configurazione";
const char kSessionEnglish[] = "Invalid session number";

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  const std::tm* local = std::localtime(&now);
  if (local != nullptr) parts = *local;
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y%m%d", &parts);
  return buffer;
}

// One expected log line: exact text, or a Start / End line of an export name.
struct Expected {
  enum Kind { kExact, kStart, kEnd } kind;
  std::string text;
};

Expected Line(const std::string& text) {
  return {Expected::kExact, text};
}
Expected StartLine() {
  return {Expected::kStart, ""};
}
Expected EndLine(const std::string& exportName) {
  return {Expected::kEnd, exportName};
}

// The stamp lines: prefix + export name + " - " + date + " - " + hh:mm:ss on a 24-hour clock, with
// the date of the day the test ran.
void ExpectStampLine(const std::string& line, const std::string& prefix, const std::string& name,
                     const std::string& dayBefore, const std::string& dayAfter) {
  const std::string head = prefix + " - " + name + " - ";
  ASSERT_EQ(line.substr(0, head.size()), head) << line;
  const std::string stamp = line.substr(head.size());
  static const std::regex kStamp("(\\d{8}) - ([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(stamp, match, kStamp)) << line;
  EXPECT_TRUE(match[1] == dayBefore || match[1] == dayAfter) << line;
}

class RunFrame : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args) {
    dayBefore_ = Today();
    const int status = program_.Run(args);
    dayAfter_ = Today();
    return status;
  }

  void ExpectLog(const std::vector<Expected>& expected) {
    const std::vector<std::string> lines = program_.LogLines();
    ASSERT_EQ(lines.size(), expected.size()) << program_.LogText();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE("log line " + std::to_string(i + 1));
      switch (expected[i].kind) {
        case Expected::kExact:
          EXPECT_EQ(lines[i], expected[i].text);
          break;
        case Expected::kStart:
          ExpectStampLine(lines[i], "Start", "", dayBefore_, dayAfter_);
          break;
        case Expected::kEnd:
          ExpectStampLine(lines[i], "End", expected[i].text, dayBefore_, dayAfter_);
          break;
      }
    }
    // Every line, the last one too, ends with CR LF.
    const std::string text = program_.LogText();
    EXPECT_EQ(text.substr(text.size() >= 2 ? text.size() - 2 : 0), "\r\n");
  }

  // A run that stopped with one run error: two empty lines, Start, the message, End.
  void ExpectRunError(const std::string& message, const std::string& exportName) {
    ExpectLog({Line(""), Line(""), StartLine(), Line(message), EndLine(exportName)});
  }

  void WriteEmptyListSession(const std::string& session) {
    ASSERT_TRUE(
        program_.WriteSession(session, support::StandardSettings("MyExport", program_.Sub("out"))));
  }

  std::string LogPath() const { return program_.Sub("logexp.log"); }

  support::ProgramFolder program_;
  std::string dayBefore_;
  std::string dayAfter_;
};

TEST_F(RunFrame, NoCommandLine) {
  EXPECT_EQ(Run({}), 2);
  ExpectRunError(kSessionEnglish, "");
  // The settings folder is made for the host, and the busy flag stays behind, empty and free.
  EXPECT_TRUE(support::FileExists(program_.Sub("Cfgtmp")));
  EXPECT_TRUE(support::FileExists(program_.Sub("~flgdt.tmp")));
  EXPECT_EQ(support::ReadText(program_.Sub("~flgdt.tmp")), "");
  support::FileHolder holder;
  EXPECT_TRUE(holder.Start(program_.Sub("~flgdt.tmp"), true, 1000));
}

TEST_F(RunFrame, BlankWords) {
  EXPECT_EQ(Run({" ", "\t"}), 2);
  ExpectRunError(kSessionEnglish, "");
}

TEST_F(RunFrame, EmptyFirstArgumentMakesNoWord) {
  // Word 1 is "1" here: blanks before it do not make a word.
  EXPECT_EQ(Run({"", "1"}), 2);
  ExpectRunError(kSettingsEnglish, "");
}

TEST_F(RunFrame, SettingsFileMissing) {
  EXPECT_EQ(Run({"absent"}), 2);
  ExpectRunError(kSettingsEnglish, "");
}

TEST_F(RunFrame, EmptyListEndsWithTheLoadedExportName) {
  WriteEmptyListSession("sess");
  EXPECT_EQ(Run({"sess"}), 2);
  ExpectRunError(kNoFileEnglish, "MyExport");
}

TEST_F(RunFrame, OnlyBlankLinesAfterTheFixedOnes) {
  std::vector<std::string> lines = support::StandardSettings("Blank", program_.Sub("out"));
  lines.insert(lines.end(), {"", "    ", ""});
  ASSERT_TRUE(program_.WriteSession("sess", lines));
  EXPECT_EQ(Run({"sess"}), 2);
  ExpectRunError(kNoFileEnglish, "Blank");
}

TEST_F(RunFrame, TwentySixLines) {
  std::vector<std::string> lines = support::StandardSettings("Short", program_.Sub("out"));
  lines.pop_back();
  ASSERT_TRUE(program_.WriteSession("sess", lines));
  EXPECT_EQ(Run({"sess"}), 2);
  ExpectRunError(kSettingsEnglish, "Short");
}

TEST_F(RunFrame, ElevenDigitNumberOnLineThree) {
  std::vector<std::string> lines = support::StandardSettings("Wide", program_.Sub("out"));
  lines[2] = "20240101000";
  ASSERT_TRUE(program_.WriteSession("sess", lines));
  EXPECT_EQ(Run({"sess"}), 2);
  ExpectRunError(kSettingsEnglish, "Wide");
}

// A quoted session name keeps its quotes and so names a settings file that is not there.
TEST_F(RunFrame, QuotedSessionName) {
  WriteEmptyListSession("sess");
  EXPECT_EQ(Run({"\"sess\""}), 2);
  ExpectRunError(kSettingsEnglish, "");
}

TEST_F(RunFrame, ThirdWordIgnored) {
  WriteEmptyListSession("sess");
  EXPECT_EQ(Run({"sess", "1", "2"}), 2);
  ExpectRunError(kNoFileItalian, "MyExport");
}

TEST_F(RunFrame, TabSeparatesWords) {
  WriteEmptyListSession("sess");
  EXPECT_EQ(Run({"sess\t1"}), 2);
  ExpectRunError(kNoFileItalian, "MyExport");
}

TEST_F(RunFrame, SessionNameInAnotherCase) {
  WriteEmptyListSession("Sess");
  EXPECT_EQ(Run({"SESS"}), 2);
  ExpectRunError(kNoFileEnglish, "MyExport");
}

struct LanguageCase {
  const char* name;
  std::vector<std::string> languageWords;
  const char* message;
};

class RunFrameLanguage : public RunFrame, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(RunFrameLanguage, WordTwoPicksTheLanguage) {
  std::vector<std::string> args = {"absent"};
  args.insert(args.end(), GetParam().languageWords.begin(), GetParam().languageWords.end());
  EXPECT_EQ(Run(args), 2);
  ExpectRunError(GetParam().message, "");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RunFrameLanguage,
    ::testing::Values(LanguageCase{"One", {"1"}, kSettingsItalian},
                      LanguageCase{"Two", {"2"}, kSettingsEnglish},
                      LanguageCase{"None", {}, kSettingsEnglish},
                      LanguageCase{"Zero", {"0"}, kSettingsItalian},
                      LanguageCase{"NoNumber", {"abc"}, kSettingsItalian},
                      LanguageCase{"TwoPointFive", {"2.5"}, kSettingsEnglish},
                      LanguageCase{"OnePointFive", {"1.5"}, kSettingsEnglish},
                      LanguageCase{"ThreePointFive", {"3.5"}, kSettingsItalian},
                      LanguageCase{"OutOfRange", {"99999999999"}, kSettingsEnglish},
                      LanguageCase{"Hex", {"&H2"}, kSettingsEnglish}),
    [](const ::testing::TestParamInfo<LanguageCase>& p) { return std::string(p.param.name); });

// The size check comes after the Start line, so two empty lines and a Start line (36 bytes) count
// towards the limit of 1,000,000 bytes.
constexpr std::size_t kBytesBeforeTheCheck = 2 + 2 + 32;

std::string OldLog(std::size_t size) {
  std::string text;
  while (text.size() + 12 <= size)
    text += "old line..\r\n";
  text += std::string(size - text.size(), 'x');
  return text;
}

TEST_F(RunFrame, FullLogStartsAgainAfterTheStartLine) {
  ASSERT_TRUE(support::WriteText(LogPath(), OldLog(1000000)));
  EXPECT_EQ(Run({}), 2);
  ExpectLog({Line(kSessionEnglish), EndLine("")});
}

TEST_F(RunFrame, LogReachingTheLimitWithTheStartLineStartsAgain) {
  ASSERT_TRUE(support::WriteText(LogPath(), OldLog(1000000 - kBytesBeforeTheCheck)));
  EXPECT_EQ(Run({}), 2);
  ExpectLog({Line(kSessionEnglish), EndLine("")});
}

TEST_F(RunFrame, LogBelowTheLimitIsAppended) {
  const std::string old = OldLog(1000000 - kBytesBeforeTheCheck - 1);
  ASSERT_TRUE(support::WriteText(LogPath(), old));
  dayBefore_ = Today();
  EXPECT_EQ(program_.Run({}), 2);
  dayAfter_ = Today();
  const std::string text = program_.LogText();
  ASSERT_GT(text.size(), old.size());
  EXPECT_EQ(text.substr(0, old.size()), old);
  // The run's own lines follow the old text.
  const std::string added = text.substr(old.size());
  EXPECT_EQ(added.substr(0, 4), "\r\n\r\n");
  const std::size_t startEnd = added.find("\r\n", 4);
  ASSERT_NE(startEnd, std::string::npos);
  ExpectStampLine(added.substr(4, startEnd - 4), "Start", "", dayBefore_, dayAfter_);
  EXPECT_EQ(startEnd + 2, kBytesBeforeTheCheck);
  EXPECT_EQ(added.substr(startEnd + 2, std::string(kSessionEnglish).size() + 2),
            std::string(kSessionEnglish) + "\r\n");
}

// While a first run waits for the program folder's busy flag, a second run of the same program
// ends at once with status 3 and writes nothing; the first goes on once the flag is free.
TEST_F(RunFrame, SecondInstanceEndsAtOnce) {
  WriteEmptyListSession("sess");
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(program_.Sub("~flgdt.tmp"), true, 20000));

  dayBefore_ = Today();
  support::Child first;
  ASSERT_TRUE(first.Start(program_.exe(), {"sess"}));
  platform::SleepMilliseconds(1000);  // time for the first run to take the instance token
  ASSERT_TRUE(first.Running());

  // Were it to wait for the flag like the first, it would still be waiting at the time limit.
  EXPECT_EQ(program_.Run({"sess", "1"}, 15), 3);
  EXPECT_FALSE(support::FileExists(LogPath()));
  EXPECT_TRUE(first.Running());

  holder.Release();
  EXPECT_EQ(first.Wait(60), 2);
  dayAfter_ = Today();
  ExpectRunError(kNoFileEnglish, "MyExport");
}

// A copy of the program in another folder is another program: it runs beside the first.
TEST_F(RunFrame, CopyInAnotherFolderRunsIndependently) {
  WriteEmptyListSession("sess");
  support::FileHolder holder;
  ASSERT_TRUE(holder.Start(program_.Sub("~flgdt.tmp"), true, 20000));
  support::Child first;
  ASSERT_TRUE(first.Start(program_.exe(), {"sess"}));
  platform::SleepMilliseconds(500);

  support::ProgramFolder other;
  dayBefore_ = Today();
  EXPECT_EQ(other.Run({}, 15), 2);
  dayAfter_ = Today();
  const std::vector<std::string> lines = other.LogLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], kSessionEnglish);

  holder.Release();
  EXPECT_EQ(first.Wait(60), 2);
}

}  // namespace
