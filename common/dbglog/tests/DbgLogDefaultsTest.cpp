// The default log files under %LocalAppData%\KORVANE, shared by every program
// of the prefix: this test holds the resource lock dbglog_default_file.
#include <gtest/gtest.h>

#include "LogProbe.h"
#include "support/Files.h"
#include "support/LogLines.h"

using namespace dbglog_probe;
using support::ReadLogLines;

namespace {

std::wstring Expand(const std::wstring& s) {
  wchar_t buf[1024];
  DWORD n = ExpandEnvironmentStringsW(s.c_str(), buf, 1024);
  return std::wstring(buf, n ? n - 1 : 0);
}

}  // namespace

TEST(DbgLogDefaults, WithoutIniOnlyErrorsGoToTheDefaultFile) {
  const std::wstring korvane = Expand(L"%LocalAppData%\\KORVANE");
  support::DeleteTree(korvane);

  struct Case {
    Variant variant;
    const wchar_t* file;  // under KORVANE, or null: nothing written
  };
  const Case cases[] = {
      {Variant::Touchpad, L"GlintDecks\\Touchpad.txt"},
      {Variant::Brightness, L"GlintDecks\\Brightness.txt"},
      {Variant::Uninstaller, nullptr},
  };

  // The folder above the log file's folder is missing: nothing is created.
  for (const auto& c : cases) {
    Probe p(c.variant);
    p.Run(L"err e inf i");
    EXPECT_FALSE(support::FileExists(korvane));
  }

  // The folder above it exists: the log file's own folder is created.
  ASSERT_TRUE(CreateDirectoryW(korvane.c_str(), nullptr));
  for (const auto& c : cases) {
    Probe p(c.variant);
    p.Run(L"err e inf i");
    if (c.file) {
      EXPECT_EQ((Messages{"e"}), support::LogMessages(ReadLogLines(korvane + L"\\" + c.file)));
    }
  }
  EXPECT_FALSE(support::FileExists(korvane + L"\\log.txt"));

  // An existing file is emptied by the first line.
  const std::wstring touchpad = korvane + L"\\GlintDecks\\Touchpad.txt";
  ASSERT_TRUE(support::WriteFileBytes(touchpad, "earlier run\r\n"));
  Probe again(Variant::Touchpad);
  again.Run(L"err second");
  EXPECT_EQ((Messages{"second"}), support::LogMessages(ReadLogLines(touchpad)));
  support::DeleteTree(korvane);
}
