// The hub's registry layer and its plug-in path, called directly.
#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/RegConfig.h"
#include "FunItem.h"
#include "RegConfig.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Registry.h"

namespace {

// The registry opens key paths without regard to case, so this path and the one below name keys
// inside the glint_ sandbox declared as "Software\\Korvane\\GlintDecks".
const wchar_t kConfig[] = L"SOFTWARE\\KORVANE\\GlintDecks\\Config";
const wchar_t kUserSetting[] = L"SOFTWARE\\KORVANE\\GlintDecks\\UserSetting";
// HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND; the next constant is the same form of
// ERROR_ACCESS_DENIED.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070002);
constexpr HRESULT kDenied = static_cast<HRESULT>(0x80070005);

class RegConfigUnit : public ::testing::Test {
 protected:
  // Each test starts with no log file, and DbgLog.ini beside the test executable sends logging to
  // unit_log.txt, so Log() and Count() see only what the test itself caused.
  void SetUp() override {
    DeleteFileW(LogPath().c_str());
    ASSERT_TRUE(support::WriteLogSettings(support::ThisExeDir() + L"DbgLog.ini", LogPath(), 3));
  }
  std::wstring LogPath() const { return support::ThisExeDir() + L"unit_log.txt"; }
  std::vector<support::LogLine> Log() const { return support::ParseLogLines(support::ReadLogLines(LogPath())); }
  // Counts lines that match on all three fields exactly; each comparison's bool adds 0 or 1.
  size_t Count(const std::string& level, const std::string& function, const std::string& message) const {
    size_t n = 0;
    for (const auto& l : Log()) n += l.level == level && l.function == function && l.message == message;
    return n;
  }
  support::RegistrySandbox glint_{HKEY_CURRENT_USER, L"Software\\Korvane\\GlintDecks"};
  support::RegistrySandbox battery_{HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A"};
};

// With no key open, a RegConfigAccess refuses reads, writes and Close with E_HANDLE and leaves the
// out-value alone. It keeps the first key across a second Open and refuses a write through a key
// opened only for reading.
TEST_F(RegConfigUnit, WrapperRefusesWhatItsStateDoesNotAllow) {
  ASSERT_TRUE(glint_.SetDword(L"Config", L"ToastKBB", 5));
  ASSERT_TRUE(glint_.CreateKey(L"UserSetting"));
  {
    RegConfigAccess key;
    uint32_t v = 7;
    // The read is refused with E_POINTER rather than E_HANDLE, so a null name is caught before the
    // missing handle is noticed.
    EXPECT_EQ(E_POINTER, key.GetValue(nullptr, v));  // the name is checked before the key
    EXPECT_EQ(E_HANDLE, key.GetValue(L"ToastKBB", v));
    EXPECT_EQ(7u, v);
    std::vector<wchar_t> text;
    EXPECT_EQ(E_HANDLE, key.GetValue(L"ToastKBB", text));
    EXPECT_EQ(E_HANDLE, key.SetValue(L"ToastKBB", REG_DWORD, &v));
    EXPECT_EQ(E_HANDLE, key.Close());
    EXPECT_EQ(E_POINTER, key.Open(HKEY_CURRENT_USER, nullptr, KEY_READ));

    // From here on the wrapper holds the GlintDecks Config key, opened for reading only.
    ASSERT_EQ(S_OK, key.Open(HKEY_CURRENT_USER, kConfig, KEY_READ));
    EXPECT_EQ(E_HANDLE, key.Open(HKEY_CURRENT_USER, kUserSetting, KEY_READ));
    EXPECT_EQ(S_OK, key.GetValue(L"ToastKBB", v));  // the first key is still the open one
    EXPECT_EQ(5u, v);
    EXPECT_EQ(kDenied, key.SetValue(L"ToastKBB", REG_DWORD, &v));  // opened for reading
    EXPECT_EQ(S_OK, key.Close());
    EXPECT_EQ(E_HANDLE, key.Close());
  }
  // The log is cleared so that the three lines checked below come only from the failed open and
  // the wrapper's end.
  DeleteFileW(LogPath().c_str());
  {
    RegConfigAccess key;
    EXPECT_EQ(kNotFound, key.Open(HKEY_CURRENT_USER, L"SOFTWARE\\KORVANE\\GlintDecks\\Missing", KEY_READ));
  }
  auto log = Log();
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("pszSubKey = SOFTWARE\\KORVANE\\GlintDecks\\Missing", log[0].message);
  EXPECT_EQ("TRC", log[0].level);
  // 0x80070002 is kNotFound, the same code that Open returned.
  EXPECT_EQ("Error Code: 0x80070002", log[1].message);
  EXPECT_EQ("RegConfigAccess::Open", log[1].function);
  // The wrapper whose open failed closes nothing when it goes.
  EXPECT_EQ("Error Code: 0x80070006", log[2].message);
  EXPECT_EQ("RegConfigAccess::Close", log[2].function);
}

// Text reads take the stored bytes in whole two-byte units, so a trailing odd byte is dropped.
// Number reads take the first four bytes, little-endian, and leave the number untouched when fewer
// than four are stored. For example, 'a',0,'b',0 gives 0x00620061, and two bytes 1,2 give the
// single character 0x0201 but no number.
TEST_F(RegConfigUnit, GetValueTakesTheWholeUnitsOfAnyStoredShape) {
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
    std::vector<wchar_t> text;  // what the text form gives
    uint32_t number;            // what the single-number form gives from 0xCAFE
  } cases[] = {
      {"text with terminator", REG_SZ, {'a', 0, 'b', 0, 0, 0}, {L'a', L'b', 0}, 0x00620061},
      {"text without terminator", REG_SZ, {'a', 0, 'b', 0}, {L'a', L'b'}, 0x00620061},
      {"odd byte count", REG_SZ, {'a', 0, 'b', 0, 'c'}, {L'a', L'b'}, 0x00620061},
      {"multi-string", REG_MULTI_SZ, {'x', 0, 0, 0, 'y', 0, 0, 0, 0, 0}, {L'x', 0, L'y', 0, 0}, 0x00000078},
      {"empty", REG_SZ, {}, {}, 0xCAFE},
      {"two bytes", REG_BINARY, {1, 2}, {0x0201}, 0xCAFE},
      {"quad word", REG_QWORD, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, {0x7788, 0x5566, 0x3344, 0x1122},
       0x55667788},
      {"double word", REG_DWORD, {7, 0, 0, 0}, {7, 0}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same value is rewritten with each case's type and bytes, so every case reads a fresh
    // shape under one name.
    ASSERT_TRUE(glint_.SetRaw(L"Config", L"Shape", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())));
    RegConfigAccess key;
    ASSERT_EQ(S_OK, key.Open(HKEY_CURRENT_USER, kConfig, KEY_READ));
    // The vector starts with a '?' so a read that fills it must replace its contents, and a failed
    // read visibly leaves them.
    std::vector<wchar_t> text = {L'?'};
    DWORD type = REG_NONE;
    EXPECT_EQ(S_OK, key.GetValue(L"Shape", text, &type));
    // The registry may add the terminator that a text value was stored without.
    if (c.type == REG_SZ && text.size() == c.text.size() + 1 && text.back() == 0) text.pop_back();
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.type, type);
    // 0xCAFE marks an untouched number, as in the "empty" and "two bytes" cases, where fewer than
    // four bytes are stored.
    uint32_t number = 0xCAFE;
    EXPECT_EQ(S_OK, key.GetValue(L"Shape", number));
    EXPECT_EQ(c.number, number);
  }
  // A missing value gives kNotFound from both forms and changes neither output.
  RegConfigAccess key;
  ASSERT_EQ(S_OK, key.Open(HKEY_CURRENT_USER, kConfig, KEY_READ));
  std::vector<wchar_t> text = {L'?'};
  uint32_t number = 0xCAFE;
  EXPECT_EQ(kNotFound, key.GetValue(L"Missing", text));
  EXPECT_EQ(std::vector<wchar_t>{L'?'}, text);
  EXPECT_EQ(kNotFound, key.GetValue(L"Missing", number));
  EXPECT_EQ(0xCAFEu, number);
}

// Each form of the read writes the value's name at TRC and, when it fails,
// its error, all under its own label; none traces its scope.
TEST_F(RegConfigUnit, GetValueWritesTheNameAndItsFailureAndNothingElse) {
  ASSERT_TRUE(glint_.SetDword(L"Config", L"ToastKBB", 5));
  RegConfigAccess key;
  ASSERT_EQ(S_OK, key.Open(HKEY_CURRENT_USER, kConfig, KEY_READ));
  std::vector<wchar_t> text;
  std::vector<uint32_t> numbers;
  uint32_t number = 0;
  const std::string notFound = "ERR Error Code: 0x80070002";
  struct Case {
    const char* name;
    std::function<HRESULT(const wchar_t*)> read;
    std::vector<std::string> failure;  // the lines of a missing value's read after its name
  } cases[] = {
      {"text", [&](const wchar_t* name) { return key.GetValue(name, text); }, {notFound}},
      {"numbers", [&](const wchar_t* name) { return key.GetValue(name, numbers); }, {notFound}},
      // The array form's line, then its own.
      {"one number", [&](const wchar_t* name) { return key.GetValue(name, number); }, {notFound, notFound}},
  };
  // For each form, the existing value is read first and the missing one second, so the log holds
  // both name lines before any failure line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(LogPath().c_str());
    EXPECT_EQ(S_OK, c.read(L"ToastKBB"));
    EXPECT_EQ(kNotFound, c.read(L"Missing"));
    std::vector<std::string> expected = {"TRC pszName = ToastKBB", "TRC pszName = Missing"};
    expected.insert(expected.end(), c.failure.begin(), c.failure.end());
    const auto lines = support::ReadLogLines(LogPath());
    // The whole log and the lines filed under RegConfigAccess::GetValue must match, so no other
    // function's label appears.
    EXPECT_EQ(expected, support::LevelMessages(lines));
    EXPECT_EQ(expected, support::LevelMessagesOf(lines, "RegConfigAccess::GetValue"));
  }
}

// The list value is searched as text for the token, case-sensitively, up to its first null
// character or the end of its whole two-byte units, whatever its registry type. Traced: the five
// bytes 'K',0,'B',0,'B' give only "KB", so "KBB" is not found, while the DWORD bytes 'K',0,'B',0
// read as "KB" and match. A null token finds nothing.
TEST_F(RegConfigUnit, FeatureTokenIsACaseSensitiveSubstringOfTheListUpToItsFirstTerminator) {
  // Turns a wide string, with any embedded nulls its explicit length keeps, into its raw bytes.
  // text(L"xxKBB") has no terminator, because a std::wstring built from a C string stops before
  // the null.
  auto text = [](const std::wstring& s) {
    const BYTE* b = reinterpret_cast<const BYTE*>(s.data());
    return std::vector<BYTE>(b, b + s.size() * sizeof(wchar_t));
  };
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
    const wchar_t* token;
    int32_t found;
  } cases[] = {
      {"run together, first", REG_SZ, text(std::wstring(L"TouchpadKBB\0", 12)), L"Touchpad", 1},
      {"run together, second", REG_SZ, text(std::wstring(L"TouchpadKBB\0", 12)), L"KBB", 1},
      {"other case", REG_SZ, text(std::wstring(L"touchpad\0", 9)), L"Touchpad", 0},
      {"before the first terminator", REG_MULTI_SZ, text(std::wstring(L"Wireless\0Touchpad\0\0", 19)), L"Wireless", 1},
      {"after the first terminator", REG_MULTI_SZ, text(std::wstring(L"Wireless\0Touchpad\0\0", 19)), L"Touchpad", 0},
      {"no terminator", REG_SZ, text(L"xxKBB"), L"KBB", 1},
      {"odd bytes, whole token", REG_SZ, {'K', 0, 'B', 0, 'B', 0, 'x'}, L"KBB", 1},
      {"odd bytes, cut token", REG_SZ, {'K', 0, 'B', 0, 'B'}, L"KBB", 0},
      {"stored as a number", REG_DWORD, {'K', 0, 'B', 0}, L"KB", 1},
      {"empty", REG_SZ, {}, L"KBB", 0},
      {"no token", REG_SZ, text(std::wstring(L"KBB\0", 4)), nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list sits under the UserSetting key as FuncList and is rewritten per case with the
    // case's type and raw bytes.
    ASSERT_TRUE(glint_.SetRaw(L"UserSetting", L"FuncList", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())));
    int32_t found = -1;
    EXPECT_EQ(S_OK, CRegConfig::CheckFuncInRegList(c.token, &found));
    EXPECT_EQ(c.found, found);
  }
  // The list is logged as read: the empty value gives the prefix with nothing after it once, and
  // the unterminated "xxKBB" appears whole, once.
  EXPECT_EQ(1u, Count("INF", "CRegConfig::CheckFuncInRegList", "vecUserSetting "));
  EXPECT_EQ(1u, Count("INF", "CRegConfig::CheckFuncInRegList", "vecUserSetting xxKBB"));

  // With the value deleted, and then with its whole key deleted, the check returns kNotFound and
  // still sets found to 0 rather than leaving -1.
  int32_t found = -1;
  ASSERT_TRUE(glint_.DeleteValue(L"UserSetting", L"FuncList"));
  EXPECT_EQ(kNotFound, CRegConfig::CheckFuncInRegList(L"KBB", &found));
  EXPECT_EQ(0, found);
  support::DeleteKeyTree(HKEY_CURRENT_USER, kUserSetting);
  found = -1;
  EXPECT_EQ(kNotFound, CRegConfig::CheckFuncInRegList(L"KBB", &found));
  EXPECT_EQ(0, found);
  EXPECT_LE(2u, Count("ERR", "CRegConfig::CheckFuncInRegList", "Error Code: 0x80070002"));
}

// With no Config key, the read fails and leaves every switch as it was, and the write fails
// without creating the key. Once any switch exists, the read succeeds, and each switch is read by
// itself as a number.
TEST_F(RegConfigUnit, ToastSwitchesReadAsFoundAndAreWrittenAllSeven) {
  ToastSetting setting = {9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(kNotFound, CRegConfig::GetToastSetting(&setting));
  EXPECT_EQ(9u, setting.ToastTouchPad);  // untouched
  EXPECT_EQ(kNotFound, CRegConfig::SetToastSetting(ToastSetting{1, 1, 1, 1, 1, 1, 1}));
  EXPECT_FALSE(support::KeyExists(HKEY_CURRENT_USER, kConfig));  // never created

  ASSERT_TRUE(glint_.SetDword(L"Config", L"ToastTouchPad", 1));
  DeleteFileW(LogPath().c_str());
  setting = {};
  EXPECT_EQ(S_OK, CRegConfig::GetToastSetting(&setting));
  const uint32_t expected[] = {0, 1, 0, 0, 0, 0, 0};
  // The comparison treats ToastSetting as seven consecutive uint32 fields, with ToastTouchPad
  // second.
  EXPECT_EQ(0, memcmp(expected, &setting, sizeof expected));
  // Both forms of the read log each of the six missing values.
  EXPECT_EQ(12u, Count("ERR", "RegConfigAccess::GetValue", "Error Code: 0x80070002"));

  // A two-byte binary value is too short for a number, so ToastKBB keeps the 0 that setting was
  // reset to. The quad word's first four bytes give ToastWireless 3.
  const uint64_t quad = 0x0000000500000003ull;
  const BYTE two[] = {4, 0};
  ASSERT_TRUE(glint_.SetRaw(L"Config", L"ToastKBB", REG_BINARY, two, 2));
  ASSERT_TRUE(glint_.SetRaw(L"Config", L"ToastWireless", REG_QWORD, &quad, 8));
  setting = {};
  EXPECT_EQ(S_OK, CRegConfig::GetToastSetting(&setting));
  EXPECT_EQ(0u, setting.ToastKBB);
  EXPECT_EQ(3u, setting.ToastWireless);

  EXPECT_EQ(S_OK, CRegConfig::SetToastSetting(ToastSetting{1, 2, 3, 4, 5, 6, 7}));
  // The field order in ToastSetting; field i is written as i + 1 and read back under this name.
  const wchar_t* const names[] = {L"ToastNotifyAll",  L"ToastTouchPad",   L"ToastPowerPlan", L"ToastWireless",
                                  L"ToastKBB",        L"ToastNumOverlay", L"ToastCursorOverlay"};
  for (DWORD i = 0; i < 7; ++i) {
    DWORD v = 0;
    EXPECT_TRUE(support::ReadDword(HKEY_CURRENT_USER, kConfig, names[i], &v)) << support::Utf8(names[i]);
    EXPECT_EQ(i + 1, v);
  }
}

// The switches are only read for the status records; a change needs the key whole.
TEST_F(RegConfigUnit, ConfigThatMayOnlyBeReadGivesItsSwitchesButRefusesAChange) {
  const wchar_t* const names[] = {L"ToastNotifyAll",  L"ToastTouchPad",   L"ToastPowerPlan", L"ToastWireless",
                                  L"ToastKBB",        L"ToastNumOverlay", L"ToastCursorOverlay"};
  // The seven switches hold 10 through 16 in field order, so any change by the refused write would
  // show.
  for (DWORD i = 0; i < 7; ++i) ASSERT_TRUE(glint_.SetDword(L"Config", names[i], 10 + i));
  {
    // A protected access list that grants Everyone only key-read rights.
    support::KeyAccessList access(HKEY_CURRENT_USER, kConfig, L"D:P(A;;KR;;;WD)");
    ASSERT_TRUE(access.applied());
    HKEY probe = nullptr;
    // Opening with full access is refused here, so the denial below comes from the access list,
    // not from a missing key.
    ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_CURRENT_USER, kConfig, 0, KEY_ALL_ACCESS, &probe));
    ToastSetting setting = {};
    EXPECT_EQ(S_OK, CRegConfig::GetToastSetting(&setting));
    const uint32_t expected[] = {10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(0, memcmp(expected, &setting, sizeof expected));
    DeleteFileW(LogPath().c_str());
    EXPECT_EQ(kDenied, CRegConfig::SetToastSetting(ToastSetting{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(1u, Count("ERR", "CRegConfig::SetToastSetting", "Error Code: 0x80070005"));
  }
  // After the refused write, every switch still holds its 10 + i.
  for (DWORD i = 0; i < 7; ++i) {
    DWORD v = 0;
    EXPECT_TRUE(support::ReadDword(HKEY_CURRENT_USER, kConfig, names[i], &v));
    EXPECT_EQ(10 + i, v) << support::Utf8(names[i]);
  }
}

// With a key opened only for reading, each of the seven writes is refused, and the refusal is
// returned rather than an earlier success.
TEST_F(RegConfigUnit, RefusedToastWriteIsTheResult) {
  ASSERT_TRUE(glint_.SetDword(L"Config", L"ToastKBB", 5));
  RegConfigAccess key;
  ASSERT_EQ(S_OK, key.Open(HKEY_CURRENT_USER, kConfig, KEY_READ));
  EXPECT_EQ(kDenied, CRegConfig::_WriteToastSetting(key, ToastSetting{1, 1, 1, 1, 1, 1, 1}));
  // Every value was tried, and each refusal logged.
  EXPECT_EQ(7u, Count("ERR", "RegConfigAccess::SetValue", "Error Code: 0x80070005"));
  // The existing value survives the refused writes.
  DWORD v = 0;
  EXPECT_TRUE(support::ReadDword(HKEY_CURRENT_USER, kConfig, L"ToastKBB", &v));
  EXPECT_EQ(5u, v);
}

// _IsAIOMachine sets aio to 1 exactly when the battery device key cannot be opened with KEY_READ,
// whether the key is absent or its access list denies it. It returns S_OK in every case.
TEST_F(RegConfigUnit, AllInOneExactlyWhenTheBatteryDeviceKeyCannotBeOpenedForReading) {
  struct Case {
    const char* name;
    bool present;
    const wchar_t* access;  // the key's access list, or its own
    LONG openForReading;    // what the platform answers this user
    int32_t aio;
  } cases[] = {
      {"absent", false, nullptr, ERROR_FILE_NOT_FOUND, 1},
      {"present", true, nullptr, ERROR_SUCCESS, 0},
      {"present, read only", true, L"D:P(A;;KR;;;WD)", ERROR_SUCCESS, 0},
      {"present, reading denied", true, L"D:P(D;;KR;;;WD)(A;;KA;;;WD)", ERROR_ACCESS_DENIED, 1},
      {"present, no access", true, L"D:P", ERROR_ACCESS_DENIED, 1},
      // Reading is more than querying values.
      {"present, values only", true, L"D:P(A;;0x1;;;WD)", ERROR_ACCESS_DENIED, 1},
  };
  const std::string line = "INHOUSE_MACHINE:SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own sandbox for the battery key, and the key exists only where the case
    // says it is present.
    support::RegistrySandbox battery(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A");
    if (c.present) {
      ASSERT_TRUE(battery.CreateKey());
    }
    {
      std::unique_ptr<support::KeyAccessList> access;
      if (c.access != nullptr) {
        access = std::make_unique<support::KeyAccessList>(battery.root(), battery.Path(L""), c.access);
        ASSERT_TRUE(access->applied());
      }
      HKEY probe = nullptr;
      // This probe confirms what the platform answers this user before the result is checked
      // against it.
      LONG rc = RegOpenKeyExW(battery.root(), battery.Path(L"").c_str(), 0, KEY_READ, &probe);
      if (rc == ERROR_SUCCESS) RegCloseKey(probe);
      ASSERT_EQ(c.openForReading, rc);
      DeleteFileW(LogPath().c_str());
      int32_t aio = -1;
      EXPECT_EQ(S_OK, CRegConfig::_IsAIOMachine(&aio));
      EXPECT_EQ(c.aio, aio);
      // Only a key that opens is logged, as the INHOUSE_MACHINE line, and an all-in-one result
      // writes no line at all.
      EXPECT_EQ(c.aio == 1 ? 0u : 1u, Count("INF", "CRegConfig::_IsAIOMachine", line));
      EXPECT_EQ(c.aio == 1 ? 0u : 1u, Log().size()) << "that line alone";
    }
  }
}

// _MakeDllPath replaces the file name after the host path's last backslash or slash with
// "Hotkey\\" and the plug-in name. Either separator is accepted, and the one found is kept, as the
// "Z:/work/" case shows. When the result does not fit in kDllPathChars, or the host path may have
// been cut short, it returns an error and an empty string.
TEST(FunItemDllPath, HostFolderHotkeyAndNameOrNothingWhenAnyPartIsCut) {
  struct Case {
    std::wstring exe;
    // The length is passed beside the path; each case gives its own path's length, as in 16 for
    // "C:\\Apps\\host.exe".
    DWORD length;  // as GetModuleFileNameW returned it
    HRESULT hr;
    std::wstring path;
  };
  const std::wstring deep = L"C:\\" + std::wstring(238, L'd') + L"\\";  // 242 characters
  std::vector<Case> cases = {
      {L"C:\\Apps\\host.exe", 16, S_OK, L"C:\\Apps\\Hotkey\\PadKey.dll"},
      {L"\\\\server\\share\\host.exe", 23, S_OK, L"\\\\server\\share\\Hotkey\\PadKey.dll"},
      {L"Z:/work/host.exe", 16, S_OK, L"Z:/work/Hotkey\\PadKey.dll"},
      // 242 + 7 + 10 = 259 characters: fits.
      {deep + L"host.exe", 250, S_OK, deep + L"Hotkey\\PadKey.dll"},
  };
  for (const Case& c : cases) {
    wchar_t path[kDllPathChars];
    EXPECT_EQ(c.hr, CFunItem::_MakeDllPath(c.exe.c_str(), c.length, L"PadKey.dll", path)) << support::Utf8(c.exe);
    EXPECT_EQ(c.path, std::wstring(path));
  }
  // The same folder with a longer name no longer fits.
  wchar_t path[kDllPathChars];
  // 242 + 7 + 11 = 260 characters: one more than the case above, so the build fails and path is
  // left empty.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE),
            CFunItem::_MakeDllPath((deep + L"host.exe").c_str(), 250, L"PadKeyX.dll", path));
  EXPECT_EQ(L'\0', path[0]);
  // A host path that came back cut to its buffer names some other folder.
  std::wstring cut = L"C:\\" + std::wstring(100, L'a') + L"\\" + std::wstring(200, L'b');
  cut.resize(kDllPathChars - 1);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
            CFunItem::_MakeDllPath(cut.c_str(), kDllPathChars, L"PadKey.dll", path));
  EXPECT_EQ(L'\0', path[0]);
}

}  // namespace
