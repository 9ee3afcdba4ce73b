// Message texts in both languages, and the run log: one line per write, CRLF endings, the size
// limit, and lines dropped when the log cannot be opened.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/Messages.h"
#include "run/Modmain.h"
#include "tests/support/TestSupport.h"

namespace {

struct MessageCase {
  int32_t number;
  std::string italian;
  std::string english;
};

const MessageCase kMessages[] = {
    {1000, "Numero sessione invalido", "Invalid session number"},
    {1001, "Errore durante l'apertura del file di configurazione",
     "Opening configuration file error"},
    {1002, "Errore inaspettato", "Unexpected error"},
    {1003, "Percorso non trovato", "Path not found"},
    // The o grave after "pu" is the byte F2 of Windows-1252 (F9 would be u grave).
    {1004, "Il nome del file non pu\xF2 essere vuoto", "File name cannot be empty"},
    {1005, "Errore nella lettura dei dati", "Reading data file error"},
    {1006, "Errore durante l'apertura del file di testo di destinazione",
     "Opening destination text file error"},
    {1007, "Il file non contiene dati", "The data file is empty"},
    {1008, "Nessun file da esportare", "No file to export"},
    {1009, "File dati non disponibile. Forse occupato in altre operazioni.",
     "Data file not available"},
    {1010, "Il file non contiene dati", "The data file is empty"},
    {1011, "Esportazione file terminata correttamente", "File Export correctly completed"},
};

TEST(MessageTexts, EveryNumberInBothLanguages) {
  for (const MessageCase& m : kMessages) {
    EXPECT_EQ(Modmain::GetMessageText(m.number, 2), m.english) << m.number;
    // Every code but 2 is Italian, including 0, negative codes and codes above 2.
    for (const int32_t code : {1, 0, -1, 3, 2147483647}) {
      EXPECT_EQ(Modmain::GetMessageText(m.number, code), m.italian) << m.number << " code " << code;
    }
  }
}

TEST(MessageTexts, ARunStartsInEnglish) {
  const Modmain::RunContext run;
  EXPECT_EQ(run.lLanguageCode, 2);
  EXPECT_EQ(run.reader.lLanguageCode, 2);
  EXPECT_EQ(Modmain::GetMessageText(1008, run.lLanguageCode), "No file to export");
}

TEST(MessageTexts, NumbersWithoutTextGiveEmpty) {
  for (const int32_t code : {1, 2}) {
    for (const int32_t number : {999, 1012, 0, -1, 10000, 2147483647, -2147483647 - 1}) {
      EXPECT_EQ(Modmain::GetMessageText(number, code), "") << number << " code " << code;
    }
  }
}

// The three composed forms of a failure, in both languages, and the number read back from each;
// a text that does not end in " - Error " and digits has none.
TEST(MessageTexts, ComposedFailuresEndWithTheirNumber) {
  EXPECT_EQ(Moddef::ComposeFailure(1008, 2), "No file to export - Error 1008");
  EXPECT_EQ(Moddef::ComposeFailure(1003, 1, "C:\\out"),
            "Percorso non trovato [C:\\out] - Error 1003");
  EXPECT_EQ(Moddef::ComposeReaderFailure(1010, 2, "/d/F1.DAT", "ACME CORP", "ACME"),
            "The data file is empty [/d/F1.DAT] - ACME CORP / ACME - Error 1010");
  // A message without a text still ends in its number.
  EXPECT_EQ(Moddef::ComposeFailure(1012, 2), " - Error 1012");
  for (const int32_t number : {1002, 1005, 1009}) {
    EXPECT_EQ(Moddef::GetFailureNumber(Moddef::ComposeFailure(number, 2)), number);
    EXPECT_EQ(Moddef::GetFailureNumber(Moddef::ComposeFailure(number, 1, "a - Error 7")), number);
    EXPECT_EQ(Moddef::GetFailureNumber(Moddef::ComposeReaderFailure(number, 2, "p", "N", "S")),
              number);
  }
  for (const char* text : {"File Export correctly completed - A / B", "x - Error ", "x - Error 12a",
                           "x - Error -5", "x - Error 1234567890", ""}) {
    EXPECT_EQ(Moddef::GetFailureNumber(text), 0) << text;
  }
}

class RunLog : public ::testing::Test {
 protected:
  void SetUp() override { run_.sProgramFolder = folder_.path(); }

  std::string LogPath() const { return folder_.Sub("logexp.log"); }
  std::string LogText() const { return support::ReadText(LogPath()); }

  support::TempFolder folder_;
  Modmain::RunContext run_;
};

TEST_F(RunLog, EachLineEndsWithCrLf) {
  Modmain::WriteLog(run_, "first");
  Modmain::WriteLog(run_, "");
  Modmain::WriteLog(run_, "third line");
  EXPECT_EQ(LogText(), "first\r\n\r\nthird line\r\n");
}

TEST_F(RunLog, EmptyTextIsCrLfOnly) {
  Modmain::WriteLog(run_, "");
  EXPECT_EQ(LogText(), "\r\n");
}

TEST_F(RunLog, BytesPassUnchangedButControlBytesBecomeQuestionMarks) {
  const std::string text = std::string("a\xF9\xE0 \"q\" \x80\xFF~");
  Modmain::WriteLog(run_, text);
  // Each control byte would break the line or hide in it: NUL, tab, LF, CR, ESC, DEL.
  Modmain::WriteLog(run_, std::string("n") + '\0' + "t\tl\nc\r\x1B\x7F" + "e");
  EXPECT_EQ(LogText(), text + "\r\nn?t?l?c???e\r\n");
}

TEST_F(RunLog, AppendsToAnExistingLog) {
  ASSERT_TRUE(support::WriteText(LogPath(), "old line\r\n"));
  Modmain::WriteLog(run_, "new line");
  EXPECT_EQ(LogText(), "old line\r\nnew line\r\n");
}

TEST_F(RunLog, RemovedLogStartsAgain) {
  Modmain::WriteLog(run_, "before");
  std::filesystem::remove(LogPath());
  Modmain::WriteLog(run_, "after");
  EXPECT_EQ(LogText(), "after\r\n");
}

TEST_F(RunLog, LineIsDroppedWhileTheLogIsHeld) {
  Modmain::WriteLog(run_, "one");
  {
    support::FileHolder holder;
    ASSERT_TRUE(holder.Start(LogPath(), false));
    Modmain::WriteLog(run_, "lost");
    holder.Release();
  }
  Modmain::WriteLog(run_, "two");
  EXPECT_EQ(LogText(), "one\r\ntwo\r\n");
}

TEST_F(RunLog, MissingFolderDropsTheLine) {
  run_.sProgramFolder = folder_.Sub("missing");
  Modmain::WriteLog(run_, "nowhere");
  EXPECT_FALSE(support::FileExists(folder_.Sub("missing")));
}

TEST_F(RunLog, SizeLimitIsOneMillionBytes) {
  ASSERT_TRUE(support::WriteText(LogPath(), std::string(999999, 'x')));
  Modmain::ResetLogIfTooLarge(run_);
  ASSERT_TRUE(support::FileExists(LogPath()));
  EXPECT_EQ(LogText().size(), 999999u);

  ASSERT_TRUE(support::WriteText(LogPath(), std::string(1000000, 'x')));
  Modmain::ResetLogIfTooLarge(run_);
  EXPECT_FALSE(support::FileExists(LogPath()));

  // The next line begins a new log.
  Modmain::WriteLog(run_, "fresh");
  EXPECT_EQ(LogText(), "fresh\r\n");
}

TEST_F(RunLog, OversizedLogIsDeletedWhole) {
  ASSERT_TRUE(support::WriteText(LogPath(), std::string(1500000, 'y')));
  Modmain::ResetLogIfTooLarge(run_);
  EXPECT_FALSE(support::FileExists(LogPath()));
}

TEST_F(RunLog, ResetWithoutLogCreatesNothing) {
  Modmain::ResetLogIfTooLarge(run_);
  EXPECT_FALSE(support::FileExists(LogPath()));
}

}  // namespace

namespace {

// The line of each listed file and what the tally counts, from the outcome handed over: the count
// follows the number that came with the outcome, never the text of the line (a security named like
// a failure is still an exported file).
struct FileLineCase {
  bool bExported;
  std::string sName;
  std::string sErrorText;
  int32_t lFailure;
  std::string line;  // what the log gets
};

const FileLineCase kFileLines[] = {
    {true, "ACME", "", 0, "File Export correctly completed - ACME / AC"},
    {true, "X - Error 1009", "", 0, "File Export correctly completed - X - Error 1009 / AC"},
    {false, "", "Path not found [d] - Error 1003", 1003, "Path not found [d] - Error 1003"},
    {false, "", "Data file not available", 1009, "Data file not available"},
    // A failure whose text could not be made: the fixed 1002 line, counted as 1002.
    {false, "", "", 0, "Unexpected error - Error 1002"},
    {false, "", "", 1006, "Unexpected error - Error 1002"},
    {false, "", "odd text", 4242, "odd text"},
};

TEST_F(RunLog, FileLinesAreCountedByTheOutcomeHandedOver) {
  Modmain::LogTally tally;
  run_.tally = &tally;
  std::string expected;
  for (const FileLineCase& c : kFileLines) {
    EXPECT_EQ(Modmain::WriteFileLine(run_, c.bExported, c.sName, "AC", c.sErrorText, c.lFailure),
              c.bExported);
    expected += c.line + "\r\n";
  }
  EXPECT_EQ(LogText(), expected);
  EXPECT_EQ(tally.lExported, 2);
  const auto failed = [&](int32_t number) {
    return tally.failed[static_cast<std::size_t>(number - Modmain::LogTally::kFirstNumber)];
  };
  EXPECT_EQ(failed(1002), 2);
  EXPECT_EQ(failed(1003), 1);
  EXPECT_EQ(failed(1009), 1);
  EXPECT_EQ(failed(1006), 0);
  EXPECT_EQ(tally.failed[Modmain::LogTally::kOtherFailure], 1);
  EXPECT_EQ(tally.lLostLines, 0);
}

TEST_F(RunLog, ALineOfManyPartsAndMoreBytesThanItsChunkIsOneLine) {
  const std::string longName(1500, 'n');
  Modmain::WriteLogLine(run_, {"a", std::string(" - \x01 - "), longName, "", "z"});
  EXPECT_EQ(LogText(), "a - ? - " + longName + "z\r\n");
}

TEST_F(RunLog, TheLogPathMadeOnceServesEveryLine) {
  Modmain::PrepareLog(run_);
  EXPECT_EQ(run_.sLogPath, LogPath());
  Modmain::WriteLog(run_, "one");
  Modmain::WriteStampLine(run_, "End", "EXP");
  const std::string text = LogText();
  ASSERT_EQ(text.compare(0, 16, "one\r\nEnd - EXP -"), 0) << text;
  // "End - EXP - yyyymmdd - hh:mm:ss" and its line end.
  EXPECT_EQ(text.size(), std::string("one\r\nEnd - EXP - 20261226 - 16:00:00\r\n").size()) << text;
}

}  // namespace
