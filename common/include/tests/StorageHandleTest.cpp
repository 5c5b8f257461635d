// The owning handle, its error policies and exception, and INI files found
// beside the executable of a real process.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "IniFixture.h"
#include "Storage"
#include "support/Process.h"
#include "support/Text.h"

using namespace storage_test;

namespace {

// The message is "<header path>(<line>) : StorageException : Read\n"; gives the line.
std::optional<int> ExceptionLine(const std::string& message) {
  // The whole message must match, so a different header path, any text after "Read" or a missing
  // final line feed all give nullopt. Group 2 holds only the digits, so
  // "…/common/include/Storage(120) : StorageException : Read\n" gives 120, and a backslash path
  // works the same way.
  std::smatch m;
  if (!std::regex_match(message, m, std::regex(R"((.*[\\/]common[\\/]include[\\/]Storage)\((\d+)\) : StorageException : Read\n)")))
    return std::nullopt;
  return std::stoi(m[2]);
}

// The two throwing outcomes are told apart only by the line that the exception message reports.
// Read means the call returned true, and Fails means it returned false without throwing.
enum class Outcome { Read, Fails, ThrowsNotOpen, ThrowsReadFailed };

// A store that counts its deletions.
class CountedStore : public storage::StorageInterface {
 public:
  // The counter belongs to the test and must outlive the store. The destructor bumps it, so the
  // test can see exactly when the handle deleted a store and how many times.
  explicit CountedStore(int* deleted, bool open = true) : deleted_(deleted), open_(open) {}
  ~CountedStore() override { ++*deleted_; }
  bool IsOpen() override { return open_; }
  StorageInterface* OpenSubKey(const wchar_t*) override { return nullptr; }
  StorageInterface* CreateSubKey(const wchar_t*) override { return nullptr; }
  void Close() override { open_ = false; }
  bool SetDWordValue(const wchar_t*, uint32_t) override { return false; }
  bool GetDWordValue(const wchar_t*, uint32_t&) override { return false; }
  bool SetStringValue(const wchar_t*, const std::wstring&) override { return false; }
  // Only the name "known" succeeds. Any other name returns false and leaves the caller's text as
  // it was.
  bool GetStringValue(const wchar_t* name, std::wstring& text) override {
    if (std::wstring(name) != L"known") return false;
    text = L"value";
    return true;
  }
  bool SetBinaryValue(const wchar_t*, const std::vector<uint8_t>&) override { return false; }
  bool GetBinaryValue(const wchar_t*, std::vector<uint8_t>&) override { return false; }
  bool EnumSubKeys(std::vector<std::wstring>&) override { return false; }
  bool EnumValues(std::vector<std::wstring>&) override { return false; }
  bool DeleteSubKey(const wchar_t*) override { return false; }
  bool DeleteValue(const wchar_t*) override { return false; }

 private:
  int* deleted_;
  bool open_;
};

}  // namespace

TEST(StorageHandle, ReadReportsByResultOrThrowsByPolicy) {
  // Policy is a plain int so that values outside the enum (0, 3, -1, 7) can be cast in. As the
  // cases show, each of them behaves like ReportByResult.
  struct Case {
    const char* file;  // null: no file
    int policy;
    const wchar_t* name;
    Outcome outcome;
    const wchar_t* text = L"";
  };
  // Target holds a doubled backslash inside quotes, so it reads back as C:\x.exe once one quote
  // pair and the escape are undone. Arguments is present but empty.
  const char* ini = "[AppShortcut]\r\nTarget=\"C:\\\\x.exe\"\r\nArguments=\r\n";
  const Case cases[] = {
      {nullptr, ReportByResult, L"Target", Outcome::Fails},
      {nullptr, ThrowOnError, L"Target", Outcome::ThrowsNotOpen},
      {nullptr, 0, L"Target", Outcome::Fails},
      {nullptr, 3, L"Target", Outcome::Fails},
      {nullptr, -1, L"Target", Outcome::Fails},
      {"[Other]\r\nTarget=x\r\n", ThrowOnError, L"Target", Outcome::ThrowsNotOpen},
      {ini, ReportByResult, L"Missing", Outcome::Fails},
      {ini, ThrowOnError, L"Missing", Outcome::ThrowsReadFailed},
      {ini, 7, L"Missing", Outcome::Fails},
      {ini, ReportByResult, L"Arguments", Outcome::Read, L""},
      {ini, ThrowOnError, L"Arguments", Outcome::Read, L""},
      {ini, ReportByResult, L"Target", Outcome::Read, L"C:\\x.exe"},
      {ini, ThrowOnError, L"target", Outcome::Read, L"C:\\x.exe"},
  };
  Scratch scratch;
  // These record the line of the first exception of each kind. Every later not-open throw must
  // match its recorded line.
  std::optional<int> notOpenLine, readFailedLine;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file ? c.file : "no file") + " policy " + std::to_string(c.policy) + " " +
                 support::Utf8(c.name));
    // A case without a file gets a path and no content, so the open must fail.
    std::wstring path = c.file ? scratch.Ansi(c.file) : scratch.NewPath();
    StorageHandle iniStorage = OpenIniStorage(path.c_str(), L"AppShortcut", static_cast<StorageErrorPolicy>(c.policy));
    // A handle is open only when the file exists and holds the asked-for section. The "[Other]"
    // case has a file but no AppShortcut section.
    EXPECT_EQ(c.file != nullptr && c.outcome != Outcome::ThrowsNotOpen, iniStorage.IsOpen());
    // The sentinel shows whether a failed or throwing read wrote to the output.
    std::wstring text = L"untouched";
    try {
      bool ok = iniStorage.Read(c.name, text);
      EXPECT_EQ(c.outcome == Outcome::Read, ok);
      // Reaching this point means nothing was thrown, so only the non-throwing outcomes are
      // allowed.
      EXPECT_TRUE(c.outcome == Outcome::Read || c.outcome == Outcome::Fails);
      EXPECT_EQ(c.outcome == Outcome::Read ? c.text : L"untouched", text);
    } catch (const storage::StorageException& e) {
      EXPECT_EQ(L"untouched", text);
      auto line = ExceptionLine(support::Utf8(e.GetErrorText()));
      ASSERT_TRUE(line.has_value()) << support::Utf8(e.GetErrorText());
      if (c.outcome == Outcome::ThrowsNotOpen) {
        if (notOpenLine) {
          EXPECT_EQ(*notOpenLine, *line);
        }
        notOpenLine = line;
      } else {
        // Any throw in a case that did not expect one stops the test here.
        ASSERT_EQ(Outcome::ThrowsReadFailed, c.outcome) << "unexpected throw";
        readFailedLine = line;
      }
      // A copied exception must carry the same message text.
      storage::StorageException copy(e);
      EXPECT_STREQ(e.GetErrorText(), copy.GetErrorText());
    }
  }
  // Both kinds must have been thrown. Their lines must differ, or the message could not tell a
  // closed handle from a missing value.
  ASSERT_TRUE(notOpenLine && readFailedLine);
  EXPECT_NE(*notOpenLine, *readFailedLine);
}

TEST(StorageHandle, AStoreClosedUnderTheHandleIsNotOpen) {
  Scratch scratch;
  std::wstring path = scratch.Ansi("[S]\r\nk=1\r\n");
  // Ownership passes to the handle through Reset, and the test never deletes the store itself.
  auto* store = new storage::IniFileStorage;
  ASSERT_TRUE(store->Open(path.c_str(), L"S"));
  StorageHandle handle(ThrowOnError);
  handle.Reset(store);
  EXPECT_TRUE(handle.IsOpen());
  // The store is closed behind the handle's back. IsOpen must then report false, which shows the
  // handle asks the store each time rather than caching the state it had at Reset.
  store->Close();
  EXPECT_FALSE(handle.IsOpen());
  std::wstring text = L"untouched";
  try {
    // With ThrowOnError, reading through a closed store must throw rather than return false.
    handle.Read(L"k", text);
    ADD_FAILURE() << "no exception";
  } catch (const storage::StorageException& e) {
    EXPECT_TRUE(ExceptionLine(support::Utf8(e.GetErrorText())).has_value());
  }
  EXPECT_EQ(L"untouched", text);
}

TEST(StorageHandle, TheLastOwnerDeletesTheStoreOnce) {
  // deletedA counts the deletions of both stores built with it, the first one and the last one.
  // deletedB counts only the second store.
  int deletedA = 0, deletedB = 0;
  {
    StorageHandle h(ReportByResult);
    h.Release();  // empty: nothing happens
    EXPECT_FALSE(h.IsOpen());

    auto* a = new CountedStore(&deletedA);
    h.Reset(a);
    EXPECT_TRUE(h.IsOpen());
    // Resetting to the pointer already held must not delete it. The read that follows still goes
    // through a, so deletedA stays 0.
    h.Reset(a);  // the store already held: kept
    EXPECT_EQ(0, deletedA);
    std::wstring text;
    EXPECT_TRUE(h.Read(L"known", text));
    EXPECT_EQ(L"value", text);

    h.Reset(new CountedStore(&deletedB));  // the old store goes first
    // The first store is deleted at this point, while its replacement stays held.
    EXPECT_EQ(1, deletedA);
    EXPECT_TRUE(h.IsOpen());

    // The move leaves h empty, so releasing h afterwards deletes nothing and deletedB stays 0.
    StorageHandle moved(std::move(h));
    EXPECT_FALSE(h.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    h.Release();
    EXPECT_EQ(0, deletedB);

    // Reset to null deletes the held store. The two Release calls after it on the empty handle
    // delete nothing more.
    moved.Reset(nullptr);
    EXPECT_EQ(1, deletedB);
    EXPECT_FALSE(moved.IsOpen());
    moved.Release();
    moved.Release();

    // A handle can hold a store that reports closed. It still owns that store and deletes it when
    // the scope ends.
    h.Reset(new CountedStore(&deletedA, false));
    EXPECT_FALSE(h.IsOpen());  // holds a store that is not open
  }
  EXPECT_EQ(2, deletedA);  // the handle's end released the last one
  EXPECT_EQ(1, deletedB);
}

namespace {

// A copy of the probe program in a folder of its own, run from another folder.
class Probe {
 public:
  // home_ is declared before dir_, so it is already built when dir_ takes its path. With no folder
  // given, the copy goes into that private temp folder.
  explicit Probe(const std::wstring& dir = L"") : dir_(dir.empty() ? home_.path() : dir) {
    std::wstring from = support::HostPath(KBD_BIN_storeprobe);
    exe_ = dir_ + L"\\probe.exe";
    // The "\\?\" prefix lets the copy reach folders deeper than the plain path limit. FALSE allows
    // an existing file to be overwritten.
    EXPECT_TRUE(CopyFileW(from.c_str(), (L"\\\\?\\" + exe_).c_str(), FALSE));
  }
  // Output lines of one run, with the current folder elsewhere.
  std::vector<std::string> Run(const std::wstring& args) {
    // The process starts with its current folder set to elsewhere_. Any file found there instead
    // of beside the executable would show up as the wrong value.
    auto r = support::RunProcess({exe_, L"probe.exe " + args, elsewhere_.path()});
    EXPECT_TRUE(r.started);
    // The probe exits with 0 for both commands it knows, so a nonzero code means the arguments
    // were rejected.
    EXPECT_EQ(0u, r.exitCode);
    return support::OutputLines(r.out);
  }
  const std::wstring& dir() const { return dir_; }
  const support::TempDir& elsewhere() const { return elsewhere_; }

 private:
  support::TempDir home_;
  support::TempDir elsewhere_;
  std::wstring dir_;
  std::wstring exe_;
};

void WriteIni(const std::wstring& path, const std::string& target) {
  // Only the last folder level is created. When that folder already exists the call fails, which
  // is harmless, as for "y.ini" beside the executable.
  CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
  ASSERT_TRUE(support::WriteFileBytes(path, "[AppShortcut]\r\nTarget=" + target + "\r\n"));
}

}  // namespace

// Each case writes the same relative name in both folders, each with a different Target. Only the
// copy beside the executable may be read, and a leading backslash also resolves there.
TEST(StorageHandleProcess, RelativeNamesAreFoundBesideTheExecutableNotInTheCurrentFolder) {
  struct Case {
    std::wstring given;
    std::wstring placed;  // relative to the executable's folder
  };
  const Case cases[] = {
      {L"AppShortcut.ini", L"AppShortcut.ini"},
      {L"sub\\x.ini", L"sub\\x.ini"},
      {L"\\y.ini", L"y.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.given));
    // A fresh Probe for each case, so no file carries over from an earlier case.
    Probe probe;
    WriteIni(probe.dir() + L"\\" + c.placed, "from-exe-folder");
    WriteIni(probe.elsewhere().File(c.placed), "from-current-folder");
    EXPECT_EQ((std::vector<std::string>{"open=1", "read=1 value=from-exe-folder"}),
              probe.Run(L"read " + support::QuoteArg(c.given) + L" AppShortcut 1 Target"));
  }
}

TEST(StorageHandleProcess, AMissingFileBesideTheExecutableGivesAnEmptyHandle) {
  Probe probe;
  // The only copy sits in the current folder, so the handle must stay empty. Policy 1 reports by
  // result, and policy 2 throws.
  WriteIni(probe.elsewhere().File(L"AppShortcut.ini"), "from-current-folder");
  EXPECT_EQ((std::vector<std::string>{"open=0", "read=0"}), probe.Run(L"read AppShortcut.ini AppShortcut 1 Target"));
  auto thrown = probe.Run(L"read AppShortcut.ini AppShortcut 2 Target");
  ASSERT_EQ(3u, thrown.size());  // the message ends in a line feed of its own
  EXPECT_EQ("open=0", thrown[0]);
  ASSERT_EQ(0u, thrown[1].rfind("throw=", 0)) << thrown[1];
  // The first six characters, "throw=", are dropped. The line feed removed when the output was
  // split is put back so that ExceptionLine can match.
  EXPECT_TRUE(ExceptionLine(thrown[1].substr(6) + "\n").has_value()) << thrown[1];
  EXPECT_EQ("", thrown[2]);
}

TEST(StorageHandleProcess, CreateWithARelativeNameWritesBesideTheExecutable) {
  Probe probe;
  // A non-ASCII value passes through the command line. It must land in a UTF-16 file beside the
  // executable, quoted, and nowhere in the current folder.
  EXPECT_EQ((std::vector<std::string>{"create=1", "set=1"}), probe.Run(L"create new.ini S v \x65E5"));
  std::wstring made = probe.dir() + L"\\new.ini";
  EXPECT_TRUE(IsUtf16File(made));
  EXPECT_EQ(L"\"\x65E5\"", StoredText(made, L"v").value_or(L""));
  EXPECT_FALSE(support::FileExists(probe.elsewhere().File(L"new.ini")));
}

namespace {

// A chain of folders below a scratch folder, deeper than the plain path
// functions reach; made and removed through "\\?\" paths.
class DeepFolder {
 public:
  explicit DeepFolder(size_t length) : path_(base_.path()) {
    while (path_.size() < length) {
      // Each segment is at most 40 characters, and the minus one leaves room for its backslash, so
      // the path ends exactly at length. For example, from 200 toward 246, 45 is capped to 40
      // (size 241), then 4 more gives 246. A base already at least that long creates no folders.
      path_ += L"\\" + std::wstring(std::min<size_t>(40, length - path_.size() - 1), L'd');
      made_.push_back(path_);
      EXPECT_TRUE(CreateDirectoryW(Long(path_).c_str(), nullptr));
    }
  }
  ~DeepFolder() {
    // Folders are removed deepest first, because a folder must be empty before RemoveDirectoryW
    // can delete it. Only files are deleted inside each folder, since deeper folders are already
    // gone.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      WIN32_FIND_DATAW fd;
      HANDLE h = FindFirstFileW(Long(*it + L"\\*").c_str(), &fd);
      if (h != INVALID_HANDLE_VALUE) {
        do {
          if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW(Long(*it + L"\\" + fd.cFileName).c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
      }
      RemoveDirectoryW(Long(*it).c_str());
    }
  }
  // The prefix only helps with an absolute path.
  static std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }
  const std::wstring& path() const { return path_; }

 private:
  support::TempDir base_;
  std::wstring path_;
  std::vector<std::wstring> made_;
};

}  // namespace

TEST(StorageHandleProcess, AJoinedPathThatDoesNotFitFailsTheOpen) {
  // The program's path fits in 259 characters; its folder, a backslash and
  // "AppShortcut.ini" do not.
  DeepFolder deep(246);
  ASSERT_EQ(246u, deep.path().size());
  Probe probe(deep.path());
  // The file is written through the long form, because its plain path is too long.
  std::wstring ini = DeepFolder::Long(deep.path() + L"\\AppShortcut.ini");
  ASSERT_TRUE(support::WriteFileBytes(ini, "[AppShortcut]\r\nTarget=x\r\n"));

  EXPECT_EQ((std::vector<std::string>{"open=0", "read=0"}), probe.Run(L"read AppShortcut.ini AppShortcut 1 Target"));
  EXPECT_EQ((std::vector<std::string>{"create=0"}), probe.Run(L"create AppShortcut.ini New v x"));
  // The failed create must leave the existing file byte for byte as it was.
  EXPECT_EQ("[AppShortcut]\r\nTarget=x\r\n", support::ReadFileBytes(ini));
  // A shorter name still fits.
  EXPECT_EQ((std::vector<std::string>{"create=1", "set=1"}), probe.Run(L"create a.ini New v x"));

  // A failed join must not fall back to a file in the Windows folder or in the current folder.
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_FALSE(support::FileExists(std::wstring(windows) + L"\\AppShortcut.ini"));
  EXPECT_FALSE(support::FileExists(probe.elsewhere().File(L"AppShortcut.ini")));
}
