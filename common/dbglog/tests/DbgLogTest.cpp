// The log module as the deliverables get it: a probe program built from each
// variant runs as a real process with its own "DbgLog.ini" beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"
#include "support/SourceLines.h"
#include "LogProbe.h"

using support::ReadFileBytes;
using support::ReadLogLines;

namespace {

using namespace dbglog_probe;

// Returns the names in `dir`, without "." and "..", sorted. It returns an empty list when the
// folder cannot be searched, so a caller comparing against an exact list sees a missing folder as
// empty.
std::vector<std::wstring> FolderEntries(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..") names.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  // FindNextFileW gives no fixed order, so the names are sorted so that they can be compared with
  // a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// regex_match must cover the whole file, so any extra byte, a missing CR, or a stamp before a line
// fails. The "formats" command gives the second and third lines: %u prints 4000000000 unsigned, %x
// prints 0xABC in lower case as "abc", %03d pads 7 to "007", and E_FAIL becomes "Error Code:
// 0x80004005".
TEST(DbgLogFormat, LineIsPrefixLevelFunctionAndMessageEndingInCrLf) {
  Probe p(Variant::Touchpad);
  p.Ini("Destination=2\r\nLevel=3\r\nTimeDateFormat=0\r\n");
  p.Run(L"inf hello formats");
  std::string bytes = ReadFileBytes(p.LogPath());
  std::regex whole(
      R"(LogProbe\.cpp\(\d+\):  \[INF\] \(wmain\): hello\r\n)"
      R"(LogProbe\.cpp\(\d+\):  \[INF\] \(wmain\): wide\|-5\|4000000000\|abc\|007\r\n)"
      R"(LogProbe\.cpp\(\d+\):  \[ERR\] \(wmain\): Error Code: 0x80004005\r\n)");
  EXPECT_TRUE(std::regex_match(bytes, whole)) << bytes;
}

// TimeDateFormat 0 writes no stamp. An absent setting, 1, and the odd value 9 all write the time
// of day, and 2 adds the date. The Uninstaller variant puts a thread id first and writes the date
// as two two-digit fields. Format 3 gives the elapsed time, which is 0.000 on the first line.
TEST(DbgLogFormat, TimeStampForms) {
  struct Case {
    Variant variant;
    const char* ini;
    const char* stamp;  // pattern of what precedes the source file name
  };
  const Case cases[] = {
      {Variant::Touchpad, "TimeDateFormat=0", ""},
      {Variant::Touchpad, "", R"(\d\d:\d\d:\d\d\.\d{3}: )"},
      {Variant::Touchpad, "TimeDateFormat=1", R"(\d\d:\d\d:\d\d\.\d{3}: )"},
      {Variant::Touchpad, "TimeDateFormat=9", R"(\d\d:\d\d:\d\d\.\d{3}: )"},
      {Variant::Touchpad, "TimeDateFormat=2", R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}: )"},
      {Variant::Brightness, "TimeDateFormat=2", R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}: )"},
      {Variant::Uninstaller, "TimeDateFormat=2", R"( \[TID: \d+\] \d\d/\d\d \d\d:\d\d:\d\d\.\d{3}: )"},
      {Variant::Uninstaller, "TimeDateFormat=0", R"( \[TID: \d+\] )"},
      {Variant::Touchpad, "TimeDateFormat=3", R"(0\.000: )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    Probe p(c.variant);
    // With the empty ini text this appends a bare "\r\n", so TimeDateFormat is simply absent and
    // the variant's default applies.
    p.Ini(std::string("Destination=2\r\nLevel=3\r\n") + c.ini + "\r\n");
    p.Run(L"inf one");
    auto lines = p.Lines();
    ASSERT_EQ(1u, lines.size());
    // The stamp pattern is joined in front of a fixed line body, so each case differs only in what
    // comes before the source file name.
    std::regex re(std::string(c.stamp) + R"(LogProbe\.cpp\(\d+\):  \[INF\] \(wmain\): one)");
    EXPECT_TRUE(std::regex_match(lines[0], re)) << lines[0];
  }
}

TEST(DbgLogFormat, ElapsedTimeStampCountsFromTheFirstLine) {
  Probe p(Variant::Touchpad);
  p.Ini("Destination=2\r\nLevel=3\r\nTimeDateFormat=3\r\n");
  p.Run(L"inf one sleep 1200 inf two");
  auto lines = p.Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(0u, lines[0].find("0.000: "));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[1], m, std::regex(R"(^(\d+)\.(\d{3}): )")));
  // The elapsed stamp is seconds and milliseconds. For "1.203: " this gives 1 * 1000 + 203 = 1203.
  // The lower bound 1150 leaves timer slack below the 1200 ms sleep, and 10000 catches a stamp
  // that does not count from the first line.
  int ms = std::stoi(m[1]) * 1000 + std::stoi(m[2]);
  EXPECT_GE(ms, 1150);
  EXPECT_LT(ms, 10000);
}

// The probe writes one line at each level, tagged "e", "w", "i" and "t". Level 3 keeps all four, 2
// drops "t", 1 keeps "e" and "w", and 0 or the odd 5 keeps only errors. Destinations 0 and 1 write
// no file. Destination 4 writes to standard error instead of the file. Odd destinations fall back
// to the variant's default, which is 2 for Touchpad and 0 for Uninstaller.
TEST(DbgLogSettings, DestinationAndLevelDecideWhatIsWritten) {
  struct Case {
    Variant variant;
    const char* ini;
    Messages file;    // messages in the log file
    bool onStderr;    // the same lines on standard error instead
  };
  const Messages all = {"e", "w", "i", "t"};
  const Case cases[] = {
      {Variant::Touchpad, "Destination=2\r\nLevel=3", all, false},
      {Variant::Touchpad, "Level=3", all, false},                     // default destination 2
      {Variant::Touchpad, "Destination=7\r\nLevel=3", all, false},    // odd value: the default
      {Variant::Touchpad, "Destination=-1\r\nLevel=3", all, false},
      {Variant::Touchpad, "Destination=0\r\nLevel=3", {}, false},
      {Variant::Touchpad, "Destination=1\r\nLevel=3", {}, false},     // debugger only
      {Variant::Uninstaller, "Level=3", {}, false},                   // default destination 0
      {Variant::Uninstaller, "Destination=7\r\nLevel=3", {}, false},
      {Variant::Uninstaller, "Destination=2\r\nLevel=3", all, false},
      {Variant::Brightness, "Destination=3\r\nLevel=3", all, false},
      {Variant::Touchpad, "Destination=2", {"e"}, false},              // default level 0
      {Variant::Touchpad, "Destination=2\r\nLevel=5", {"e"}, false},
      {Variant::Touchpad, "Destination=2\r\nLevel=1", {"e", "w"}, false},
      {Variant::Touchpad, "Destination=2\r\nLevel=2", {"e", "w", "i"}, false},
      {Variant::Touchpad, "Destination=4\r\nLevel=2", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    Probe p(c.variant);
    // TimeDateFormat=0 removes stamps so that the lines parse into plain messages.
    p.Ini(std::string(c.ini) + "\r\nTimeDateFormat=0\r\n");
    auto r = p.Run(L"err e wrn w inf i trc t");
    if (c.onStderr) {
      EXPECT_FALSE(support::FileExists(p.LogPath()));
      std::vector<std::string> lines;
      size_t start = 0, end;
      // Splits standard error at each CRLF. A trailing piece without a CRLF is not kept, so only
      // complete lines count.
      while ((end = r.err.find("\r\n", start)) != std::string::npos) {
        lines.push_back(r.err.substr(start, end - start));
        start = end + 2;
      }
      // The stderr case uses Level=2, hence no "t".
      EXPECT_EQ((Messages{"e", "w", "i"}), support::LogMessages(lines)) << r.err;
    } else {
      EXPECT_EQ(c.file, p.Messages());
      EXPECT_EQ("", r.err);
    }
  }
}

// SourceFileFormat 0, 2 or absent keeps only what follows the last backslash of the recorded name.
// Format 1 keeps the name as recorded. A name without a backslash is the same either way.
TEST(DbgLogSettings, SourceFileFormat) {
  struct Case {
    const char* ini;
    const wchar_t* recorded;
    const char* printed;
  };
  const Case cases[] = {
      {"SourceFileFormat=0", L".\\sub\\Site.cpp", "Site.cpp"},
      {"SourceFileFormat=2", L".\\sub\\Site.cpp", "Site.cpp"},
      {"", L".\\Site.cpp", "Site.cpp"},
      {"SourceFileFormat=1", L".\\sub\\Site.cpp", ".\\sub\\Site.cpp"},
      {"SourceFileFormat=0", L"Plain.cpp", "Plain.cpp"},
      {"SourceFileFormat=1", L"Plain.cpp", "Plain.cpp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    Probe p(Variant::Touchpad);
    p.Ini(std::string("Level=3\r\nTimeDateFormat=0\r\n") + c.ini + "\r\n");
    p.Run(L"site " + std::wstring(c.recorded) + L" text");
    auto lines = p.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(std::string(c.printed) + "(77):  [INF] (probe::Site): text", lines[0]);
  }
}

TEST(DbgLogLine, ContentIsCutAt510Characters) {
  Probe p(Variant::Touchpad);
  p.Ini("Level=3\r\nTimeDateFormat=0\r\n");
  // "fill 0" writes an empty message, so this single line is exactly the prefix: file, line,
  // level, function and ": ".
  p.Run(L"fill 0");
  auto first = p.Lines();
  ASSERT_EQ(1u, first.size());
  const int prefix = static_cast<int>(first[0].size());
  const std::string digits = [] {
    std::string s;
    for (int k = 0; k < 2000; ++k) s.push_back(static_cast<char>('0' + k % 10));
    return s;
  }();
  struct Case {
    int message;
    int written;
  };
  // The three cases are a message that just fills 510 characters of content, one that is one over,
  // and one far over. Each case writes the same 510 - prefix digits.
  const Case cases[] = {{510 - prefix, 510 - prefix}, {511 - prefix, 510 - prefix}, {2000, 510 - prefix}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Probe q(Variant::Touchpad);
    q.Ini("Level=3\r\nTimeDateFormat=0\r\n");
    q.Run(L"fill " + std::to_wstring(c.message) + L" inf after");
    std::string bytes = ReadFileBytes(q.LogPath());
    std::string expected = first[0] + digits.substr(0, static_cast<size_t>(c.written)) + "\r\n";
    // This guards the substr below, so that a short file fails here instead of comparing a shorter
    // string.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(expected, bytes.substr(0, expected.size()));
    EXPECT_EQ(512u, expected.size());
    // The "after" line must follow whole, so the cut ends only its own line.
    EXPECT_EQ((Messages{digits.substr(0, static_cast<size_t>(c.written)), "after"}), q.Messages());
  }
}

// The room is 510 characters for the whole line. Once a piece no longer fits, it is written up to
// the room and nothing of the line after it is written. For example, 504 characters of name plus
// "(77): " (6) fill 510 exactly. With 509 characters only "(" fits.
TEST(DbgLogLine, APieceCutByTheRoomEndsTheLine) {
  struct Case {
    size_t fileName;   // characters of the recorded source file name
    const char* tail;  // what follows the name in the line
  };
  const Case cases[] = {
      {600, ""}, {510, ""}, {509, "("}, {508, "(7"}, {507, "(77"}, {504, "(77): "}, {500, "(77):  [IN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    Probe p(Variant::Touchpad);
    p.Ini("Level=3\r\nTimeDateFormat=0\r\n");
    p.Run(L"site " + std::wstring(c.fileName, L'n') + L" text site Next.cpp next");
    // Names of 510 characters or more are themselves cut to 510. The "Next.cpp" line must still
    // come whole after the CRLF.
    EXPECT_EQ(std::string(std::min<size_t>(c.fileName, 510), 'n') + c.tail + "\r\n" +
                  "Next.cpp(77):  [INF] (probe::Site): next\r\n",
              ReadFileBytes(p.LogPath()));
  }
}

// "wide" logs "before", then U+0100, then "after". The regex puts the next line's prefix straight
// after "before", with no CRLF between: the line stops at the character, and so does everything
// after it on that line.
TEST(DbgLogLine, CharacterAbove255EndsThatLineInFileAndOnStderr) {
  for (const char* dest : {"2", "3", "4"}) {
    SCOPED_TRACE(dest);
    Probe p(Variant::Touchpad);
    p.Ini(std::string("Level=3\r\nTimeDateFormat=0\r\nDestination=") + dest + "\r\n");
    auto r = p.Run(L"wide");
    // Destination 4 writes to standard error and creates no file, so the bytes are taken from
    // there.
    std::string bytes = std::string(dest) == "4" ? r.err : ReadFileBytes(p.LogPath());
    std::regex re(R"(LogProbe\.cpp\(\d+\):  \[INF\] \(wmain\): before)"
                  R"(LogProbe\.cpp\(\d+\):  \[INF\] \(wmain\): next line\r\n)");
    EXPECT_TRUE(std::regex_match(bytes, re)) << bytes;
  }
}

TEST(DbgLogLine, EachUnitBelow256IsItsByteAndALineFeedIsCrLf) {
  auto range = [](unsigned first, unsigned last) {
    std::vector<unsigned> units;
    for (unsigned u = first; u <= last; ++u) units.push_back(u);
    return units;
  };
  // Builds the expected bytes by writing each unit as one byte, with a CR put before each LF.
  auto bytes = [](const std::vector<unsigned>& units) {
    std::string s;
    for (unsigned u : units) {
      if (u == 0x0A) s += '\r';
      s += static_cast<char>(u);
    }
    return s;
  };
  struct Case {
    const char* name;
    std::vector<unsigned> units;  // the message
    std::string written;          // what the file holds of it, line end included
  };
  const std::vector<unsigned> controls = range(0x01, 0x1F);
  const std::vector<unsigned> high = range(0x7F, 0xFF);
  const Case cases[] = {
      {"line feed inside", {'a', 0x0A, 'b'}, "a\r\nb\r\n"},
      {"carriage return inside", {'a', 0x0D, 'b'}, "a\rb\r\n"},
      {"CR LF inside", {'a', 0x0D, 0x0A, 'b'}, "a\r\r\nb\r\n"},
      {"Ctrl-Z inside", {'a', 0x1A, 'b'}, "a\x1A" "b\r\n"},
      {"Ctrl-Z last", {'a', 0x1A}, "a\x1A\r\n"},
      {"every control unit", controls, bytes(controls) + "\r\n"},
      {"0x7F to 0xFF", high, bytes(high) + "\r\n"},
      {"0x100 ends the line", {'a', 0xFF, 0x100, 'b', 0x0A}, "a\xFF"},
      {"0x100 right after a line feed", {'a', 0x0A, 0x100, 'b'}, "a\r\n"},
      {"surrogate pair", {'a', 0xD83D, 0xDE00, 'b'}, "a"},
      {"lone low surrogate", {'a', 0xDC00}, "a"},
      {"0xFFFF", {0xFFFF, 'b'}, ""},
  };
  const std::string prefix = "Units.cpp(1):  [INF] (probe::Units): ";
  const std::string nextLine = "Next.cpp(77):  [INF] (probe::Site): next\r\n";
  for (const char* dest : {"2", "3", "4"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("Destination ") + dest + ", " + c.name);
      std::wstring arg;
      for (unsigned u : c.units) {
        wchar_t hex[8];
        // Each unit is written as lower-case hex and a comma, for example 0x0A as "a," and 0xD83D
        // as "d83d,". The longest is "ffff," plus the terminator, which fits the 8 characters. The
        // probe parses the same form back.
        swprintf(hex, 8, L"%x,", u);
        arg += hex;
      }
      Probe p(Variant::Touchpad);
      p.Ini(std::string("Level=3\r\nTimeDateFormat=0\r\nDestination=") + dest + "\r\n");
      auto r = p.Run(L"units " + arg + L" site Next.cpp next");
      std::string written = std::string(dest) == "4" ? r.err : ReadFileBytes(p.LogPath());
      EXPECT_EQ(prefix + c.written + nextLine, written);
    }
  }
}

// LOG_SCOPE writes ENTER and LEAVE at TRC with the function's name. LEAVE is still written while
// the exception unwinds out of Traced::Throw, and "caught" comes after it.
TEST(DbgLogScope, EnterAndLeaveCarryTheLineOfTheScopeAlsoWhenAnExceptionLeaves) {
  Probe p(Variant::Touchpad);
  p.Ini("Level=3\r\nTimeDateFormat=0\r\n");
  p.Run(L"scope throw");
  auto lines = support::ParseLogLines(p.Lines());
  ASSERT_EQ(6u, lines.size());
  const char* expected[][3] = {
      {"TRC", "probe::Traced::Run", "ENTER probe::Traced::Run"},
      {"INF", "probe::Traced::Run", "inside"},
      {"TRC", "probe::Traced::Run", "LEAVE probe::Traced::Run"},
      {"TRC", "probe::Traced::Throw", "ENTER probe::Traced::Throw"},
      {"TRC", "probe::Traced::Throw", "LEAVE probe::Traced::Throw"},
      {"INF", "wmain", "caught"},
  };
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(expected[i][0], lines[i].level);
    EXPECT_EQ(expected[i][1], lines[i].function);
    EXPECT_EQ(expected[i][2], lines[i].message);
  }
  // ENTER and LEAVE both carry the line of the LOG_SCOPE, not the line where the scope ends.
  EXPECT_EQ(lines[0].line, lines[2].line);
  EXPECT_EQ(lines[3].line, lines[4].line);
  // In Traced::Run the LOG_INF sits on the line right after LOG_SCOPE, so its line number must be
  // one more.
  EXPECT_EQ(lines[0].line + 1, lines[1].line);
}

// Serve in LogProbeServe.cpp writes through the caller it is given. Its lines must show
// LogProbe.cpp, the calling function, and the line of the Serve call, in the caller's level and
// order.
TEST(DbgLogCaller, WorkDoneInAnotherFileIsWrittenAsTheCallersAtTheLineOfItsCall) {
  struct Case {
    const wchar_t* command;
    const char* function;
    const char* call;  // the source text of the caller's line
    Messages lines;    // "LVL message" of the caller's lines
  };
  const Case cases[] = {
      {L"served", "probe::Served::Run", "Serve(LOG_CALLER(self), false)",
       {"TRC ENTER probe::Served::Run", "INF served", "ERR Error Code: 0x80004005", "TRC LEAVE probe::Served::Run"}},
      {L"served-throw", "probe::Served::Throw", "Serve(LOG_CALLER(self), true)",
       {"TRC ENTER probe::Served::Throw", "INF served", "ERR Error Code: 0x80004005",
        "TRC LEAVE probe::Served::Throw"}},
      {L"served-untraced", "probe::Served::Untraced", "Serve(LOG_UNTRACED_CALLER(self), false)",
       {"INF served", "ERR Error Code: 0x80004005"}},
  };
  // These are the source folders in which WrittenAt looks up the recorded file and line, so that
  // the line can be checked against the call's source text.
  const auto folders = support::SourceFolders(KBD_SOURCE_DIR, {L"common/dbglog/tests"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    Probe p(Variant::Touchpad);
    p.Ini("Level=3\r\nTimeDateFormat=0\r\n");
    p.Run(c.command);
    Messages written;
    for (const support::LogLine& l : support::ParseLogLines(p.Lines())) {
      // Only the caller's lines are collected. In the throw case this drops the "caught" line,
      // which belongs to wmain.
      if (l.function != c.function) continue;
      written.push_back(support::LevelMessage(l));
      EXPECT_EQ("LogProbe.cpp", l.file);
      EXPECT_TRUE(support::WrittenAt(folders, l, c.call));
    }
    // The untraced case expects no ENTER or LEAVE, only the served line and the error line.
    EXPECT_EQ(c.lines, written);
  }
}

TEST(DbgLogAssert, WritesTheExpressionAndInTheUninstallerTheLastError) {
  struct Case {
    Variant variant;
    Messages messages;
  };
  const Case cases[] = {
      {Variant::Uninstaller, {"ASSERT( isOpen == true )", " GetLastError 5", "after"}},
      {Variant::Brightness, {"ASSERT( isOpen == true )", "after"}},
  };
  for (const auto& c : cases) {
    Probe p(c.variant);
    // Level is absent, so only ERR lines are written. The probe's "err after" adds an ERR line
    // "after" behind the assert.
    p.Ini("Destination=2\r\nTimeDateFormat=0\r\n");
    p.Run(L"assert err after");
    auto lines = support::ParseLogLines(p.Lines());
    ASSERT_EQ(c.messages.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ("ERR", lines[i].level);
      EXPECT_EQ(c.messages[i], lines[i].message);
    }
    // Only the Uninstaller case has three lines. Its " GetLastError 5" line must carry the
    // ASSERT's line number.
    if (lines.size() == 3) {
      EXPECT_EQ(lines[0].line, lines[1].line);
    }
  }
}

// The file is seeded with "old line" and then the probe runs twice. Destination 2 empties the file
// on each run, so only the last run's lines stay. Destination 3 appends, keeping the seed and both
// runs.
TEST(DbgLogFile, SharedFileIsEmptiedAndAppendFileKeepsEarlierLines) {
  struct Case {
    const char* destination;
    Messages afterTwoRuns;
  };
  const Case cases[] = {
      {"2", {"a", "b"}},
      {"3", {"old line", "a", "b", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    Probe p(Variant::Touchpad);
    p.Ini(std::string("Level=3\r\nTimeDateFormat=0\r\nDestination=") + c.destination + "\r\n");
    ASSERT_TRUE(support::WriteFileBytes(p.LogPath(), "old line\r\n"));
    p.Run(L"inf a inf b");
    p.Run(L"inf a inf b");
    EXPECT_EQ(c.afterTwoRuns, p.Messages());
  }
}

// With Flush 1 each line is in the shared file once it is written, so a run
// ended from outside while it holds the file leaves every line; otherwise the
// lines wait in the stream's buffer and go with the process.
TEST(DbgLogFile, FlushOneWritesEachLineToTheFileWhenItIsWritten) {
  struct Case {
    const char* flush;
    Messages left;
  };
  const Case cases[] = {
      {"Flush=1\r\n", {"a", "b"}},
      {"", {}},
      {"Flush=2\r\n", {}},  // odd value: 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flush);
    Probe p(Variant::Touchpad);
    p.Ini(std::string("Level=3\r\nTimeDateFormat=0\r\n") + c.flush);
    // Both events exist before the probe starts. "never" is never set, so the probe stays alive
    // with the file open after signalling.
    ProbeEvent written(L"written"), never(L"never");
    support::ChildProcess run;
    ASSERT_TRUE(run.Start(p.Options(L"inf a inf b signal " + written.name() + L" wait " + never.name())));
    // Waits until the probe has written both lines and signalled, or until it ends or 20 s pass.
    ASSERT_TRUE(written.SetBy(run));
    ASSERT_TRUE(TerminateProcess(run.handle(), 9));
    // Exit code 9 shows the probe was ended here, not by its own 20 s wait, which would exit with
    // 2.
    EXPECT_EQ(9u, run.Wait().exitCode);
    // The file exists in every case, so an empty result means lost lines, not a file that was
    // never opened.
    ASSERT_TRUE(support::FileExists(p.LogPath()));
    EXPECT_EQ(c.left, p.Messages());
  }
}

TEST(DbgLogFile, SecondProcessOnAHeldSharedFileWritesNoLineForTheRestOfItsLife) {
  Probe first(Variant::Touchpad);
  Probe second(Variant::Touchpad);
  // Both probes point LogFile at the first probe's file.
  std::string ini = "Level=3\r\nTimeDateFormat=0\r\nLogFile=" + support::Utf8(first.LogPath()) + "\r\n";
  first.Ini(ini);
  second.Ini(ini);
  ProbeEvent held(L"held"), tried(L"tried"), ended(L"ended");

  support::ChildProcess a;
  // Probe a writes "first", says it holds the file, and writes "later" only after b has tried its
  // first line.
  ASSERT_TRUE(a.Start(first.Options(L"inf first signal " + held.name() + L" wait " + tried.name() + L" inf later")));
  ASSERT_TRUE(held.SetBy(a));
  ASSERT_TRUE(support::FileExists(first.LogPath()));

  // Its first line falls while the file is held; its last one after the holder ended.
  support::ChildProcess b;
  // b's first line is written while a holds the file. Setting "tried" then lets a finish.
  ASSERT_TRUE(b.Start(
      second.Options(L"inf second signal " + tried.name() + L" wait " + ended.name() + L" inf second-late")));
  EXPECT_EQ(0u, a.Wait().exitCode);
  // "ended" is set only after a has exited, so b's last line falls after the file is free.
  ASSERT_TRUE(ended.Set());
  EXPECT_EQ(0u, b.Wait().exitCode);
  // Neither of b's lines reaches the file: once b failed to open it, b writes nothing more.
  EXPECT_EQ((Messages{"first", "later"}), first.Messages());
}

// Unlike the Destination 2 case above, the appender loses only "lost-while-held". Its "kept" line,
// written after the holder ended, is appended behind "held".
TEST(DbgLogFile, DestinationThreeLosesOnlyTheLinesWrittenWhileHeld) {
  Probe holder(Variant::Touchpad);
  Probe appender(Variant::Touchpad);
  holder.Ini("Level=3\r\nTimeDateFormat=0\r\nDestination=2\r\nLogFile=" + support::Utf8(holder.LogPath()) + "\r\n");
  appender.Ini("Level=3\r\nTimeDateFormat=0\r\nDestination=3\r\nLogFile=" + support::Utf8(holder.LogPath()) + "\r\n");
  ProbeEvent held(L"held"), tried(L"tried"), ended(L"ended");

  support::ChildProcess a;
  ASSERT_TRUE(a.Start(holder.Options(L"inf held signal " + held.name() + L" wait " + tried.name())));
  ASSERT_TRUE(held.SetBy(a));
  support::ChildProcess b;
  ASSERT_TRUE(b.Start(
      appender.Options(L"inf lost-while-held signal " + tried.name() + L" wait " + ended.name() + L" inf kept")));
  EXPECT_EQ(0u, a.Wait().exitCode);
  ASSERT_TRUE(ended.Set());
  EXPECT_EQ(0u, b.Wait().exitCode);
  EXPECT_EQ((Messages{"held", "kept"}), holder.Messages());
}

TEST(DbgLogFile, TwoThreadsShareOneOpenOfTheFile) {
  Probe p(Variant::Touchpad);
  p.Ini("Level=3\r\nTimeDateFormat=0\r\n");
  // Each thread writes one ERR line "thread 0" or "thread 1" at the same time.
  p.Run(L"threads");
  auto messages = p.Messages();
  // The order between the two threads is not fixed, so only the set of lines is compared.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ((Messages{"thread 0", "thread 1"}), messages);
}

// The Uninstaller creates all missing folders. Touchpad creates one missing level but not two.
// Brightness creates one level only when the path uses forward slashes, and none with backslashes.
TEST(DbgLogFile, MissingFoldersAreCreatedByTheVariantsRule) {
  struct Case {
    Variant variant;
    const wchar_t* relative;
    bool created;
    bool forwardSlashes;  // the whole LogFile path written with '/'
  };
  const Case cases[] = {
      {Variant::Uninstaller, L"a\\b\\c\\log.txt", true, false},
      {Variant::Touchpad, L"a\\log.txt", true, false},
      {Variant::Touchpad, L"a\\b\\log.txt", false, false},
      {Variant::Brightness, L"a\\b\\log.txt", false, false},
      {Variant::Uninstaller, L"a\\b\\c\\log.txt", true, true},
      {Variant::Touchpad, L"a\\log.txt", true, true},
      {Variant::Brightness, L"a\\log.txt", true, true},
      {Variant::Touchpad, L"a\\b\\log.txt", false, true},
  };
  for (const auto& c : cases) {
    Probe p(c.variant);
    std::wstring log = p.dir().File(c.relative);
    // Every backslash of the full path becomes '/', the folder part included.
    if (c.forwardSlashes) std::replace(log.begin(), log.end(), L'\\', L'/');
    SCOPED_TRACE(support::Utf8(log));
    p.Ini("Destination=2\r\nLogFile=" + support::Utf8(log) + "\r\n");
    p.Run(L"err line");
    EXPECT_EQ(c.created, support::FileExists(log));
    if (c.created) {
      EXPECT_EQ((Messages{"line"}), support::LogMessages(ReadLogLines(log)));
    } else {
      // When the file is not made, not even the first missing folder "a" may be left behind.
      EXPECT_FALSE(support::FileExists(p.dir().File(L"a")));
    }
  }
}

// The limit applies to the full path after expansion. A path of 259 characters is written, while
// 260 or 300 leave nothing.
TEST(DbgLogFile, PathOfAtMost259CharactersIsOpenedAndALongerOneNever) {
  struct Case {
    size_t chars;   // of the log file's full path
    bool expanded;  // LogFile is a variable that holds the path
    bool written;
  };
  const Case cases[] = {
      {259, false, true}, {260, false, false}, {300, false, false},
      {259, true, true},  {260, true, false},  {300, true, false},
  };
  for (const char* dest : {"2", "3"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("Destination ") + dest + ", " + std::to_string(c.chars) +
                   (c.expanded ? " characters once expanded" : " characters"));
      Probe p(Variant::Touchpad);
      std::wstring log = p.dir().path() + L"\\";
      // Pads with 'a' so that the folder, the backslash and the name add up to exactly `chars`.
      log += std::wstring(c.chars - log.size(), L'a');
      ASSERT_EQ(c.chars, log.size());
      std::string setting = c.expanded ? "%KBD_LONG%" : support::Utf8(log);
      p.Ini(std::string("Destination=") + dest + "\r\nLogFile=" + setting + "\r\n");
      p.Run(L"err line", {{L"KBD_LONG", log}});
      if (c.written) {
        EXPECT_EQ((Messages{"line"}), support::LogMessages(ReadLogLines(log)));
      } else {
        // A path that is too long leaves the folder as it was: no log file and no partial file.
        EXPECT_EQ((std::vector<std::wstring>{L"DbgLog.ini", L"probe.exe"}), FolderEntries(p.dir().path()));
      }
    }
  }
}

TEST(DbgLogFile, EnvironmentVariablesOfTheLogFileAreExpanded) {
  Probe p(Variant::Brightness);
  // KBD_LOGDIR is set to the probe's folder, so the expanded path is the same file that
  // p.Messages() reads.
  p.Ini("Level=3\r\nLogFile=%KBD_LOGDIR%\\log.txt\r\n");
  p.Run(L"inf expanded", {{L"KBD_LOGDIR", p.dir().path()}});
  EXPECT_EQ((Messages{"expanded"}), p.Messages());
}


TEST(DbgLogFile, DllClosesItsSharedFileWhenUnloaded) {
  // The DLL reads "DbgLog.ini" beside its host, this test program.
  support::TempDir dir;
  // A copy of this test program runs as the DLL's host, so that the DLL finds the "DbgLog.ini"
  // written beside it.
  std::wstring host = dir.Copy(support::ThisExeDir() + L"dbglog_test.exe", L"host.exe");
  std::wstring dll = dir.Copy(KBD_BIN_logprobe_dll, L"probe.dll");
  std::wstring log = dir.File(L"log.txt");
  ASSERT_TRUE(support::WriteFileBytes(dir.File(L"DbgLog.ini"),
                                      "[LOG]\r\nTimeDateFormat=0\r\nLogFile=" + support::Utf8(log) + "\r\n"));
  // The filter runs only the host test. The environment tells it which DLL to load and which log
  // to check.
  auto r = support::RunProcess({host, L"host.exe --gtest_filter=DbgLogDllHost.*", dir.path(),
                                {{L"KBD_PROBE_DLL", dll}, {L"KBD_PROBE_LOG", log}}});
  EXPECT_EQ(0u, r.exitCode) << r.out;
  // A skipped host test still exits with 0, so the output must show that one test passed.
  EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test")) << r.out;
}

// Runs only inside the host copy made by the test above.
TEST(DbgLogDllHost, FileIsHeldWhileLoadedAndComplete) {
  wchar_t dll[MAX_PATH], log[MAX_PATH];
  // Without KBD_PROBE_DLL the test is running directly, not inside the host copy, and does
  // nothing.
  if (!GetEnvironmentVariableW(L"KBD_PROBE_DLL", dll, MAX_PATH)) GTEST_SKIP() << "run by DllClosesItsSharedFileWhenUnloaded";
  ASSERT_TRUE(GetEnvironmentVariableW(L"KBD_PROBE_LOG", log, MAX_PATH));
  HMODULE m = LoadLibraryW(dll);
  ASSERT_NE(nullptr, m);
  // The export is converted through void* into the ProbeWrite signature, which takes one wide
  // string.
  auto write = reinterpret_cast<void (*)(const wchar_t*)>(reinterpret_cast<void*>(GetProcAddress(m, "ProbeWrite")));
  ASSERT_NE(nullptr, write);
  write(L"one");
  write(L"two");
  // Held without sharing while the DLL is loaded.
  HANDLE h = CreateFileW(log, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // After unloading, both lines must be complete in the file.
  ASSERT_TRUE(FreeLibrary(m));
  EXPECT_EQ((Messages{"one", "two"}), support::LogMessages(ReadLogLines(log)));
}
