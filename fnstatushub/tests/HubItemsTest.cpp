// Construction of FunStatus with fake plug-ins: which feature items it keeps,
// what their plug-ins are asked and when they are freed, the state tables and
// the toast switches.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubFixture.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Registry.h"

using namespace hubtest;

namespace {

// Function ids in the factory order; index i pairs with kPluginFiles[i], e.g. 1021 with
// LightKey.dll.
const std::vector<long> kAllIds = {1001, 1028, 1021, 1006, 1011, 1016};

// An id outside kAllIds gives an empty file name.
const wchar_t* FileOf(long funcId) {
  for (size_t i = 0; i < kAllIds.size(); ++i) {
    if (kAllIds[i] == funcId) return kPluginFiles[i];
  }
  return L"";
}

bool HasLine(const std::vector<std::string>& log, const std::string& level, const std::string& function,
             const std::string& message) {
  for (const support::LogLine& l : support::ParseLogLines(log)) {
    // Level, function and message must all match exactly.
    if (l.level == level && l.function == function && l.message == message) return true;
  }
  return false;
}

// The lines that the cursor overlay's Uninitialize traces ("ENTER" or "LEAVE").
size_t UninitializeLines(const std::vector<std::string>& log, const std::string& which) {
  const std::string name = "CFxCursorOverlay::Uninitialize";
  size_t n = 0;
  for (const support::LogLine& l : support::ParseLogLines(log)) {
    // Matches messages such as "ENTER CFxCursorOverlay::Uninitialize".
    if (l.level == "TRC" && l.function == name && l.message == which + " " + name) ++n;
  }
  return n;
}

size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

class HubItems : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    // A Config key must exist, or every item's first read fails and nothing is kept (see the
    // registry test at the end).
    SetToasts({0, 0, 0, 0, 0, 0, 0});
  }
};

TEST_F(HubItems, KeptInFactoryOrderByFuncListTokensAndTheAllInOneRule) {
  // The cases show that tokens are found case-sensitively without needing separators:
  // "CursorOverlayTouchpad" keeps both features and the lower-case list keeps none. Ids come out
  // in factory order whatever the token order.
  struct Case {
    const wchar_t* funcList;
    bool notAllInOne;
    std::vector<long> kept;
  } cases[] = {
      {kAllTokens, false, kAllIds},
      {L"CursorOverlay,NumericOverlay,Wireless,KBB,PowerPlan,Touchpad", false, kAllIds},
      {L"CursorOverlayTouchpad", false, {1001, 1016}},
      {L"TouchpadKBB", false, {1001, 1021}},
      {L"touchpad kbb wireless", false, {}},
      {L"Wireless", false, {1006}},
      {L"Wireless KBB", true, {1021}},
      {L"", false, {}},
  };
  AddAllPlugins();
  for (const Case& c : cases) {
    SCOPED_TRACE(support::Utf8(c.funcList));
    // The battery key is created only for the cases that mark the machine as not all-in-one.
    support::RegistrySandbox battery(HKEY_LOCAL_MACHINE, kBatteryDeviceKey);
    if (c.notAllInOne) {
      ASSERT_TRUE(battery.CreateKey());
    }
    SetFuncList(c.funcList);
    // Log and trace are cleared for each case so that the checks below see only this creation.
    DeleteFileW(LogPath().c_str());
    ClearTrace();
    {
      // The inner scope releases the object before the check that every plug-in has been unloaded.
      ComPtr<IFunStatus> status = MustCreate();
      EXPECT_EQ(c.kept, FuncIds(status.get()));
      for (long id : kAllIds) {
        bool kept = std::find(c.kept.begin(), c.kept.end(), id) != c.kept.end();
        // While the object lives, a plug-in is loaded exactly when its id is kept.
        EXPECT_EQ(kept, IsLoaded(FileOf(id))) << support::Utf8(FileOf(id));
      }
    }
    for (const wchar_t* file : kPluginFiles) EXPECT_FALSE(IsLoaded(file));
    auto log = Log();
    EXPECT_TRUE(HasLine(log, "INF", "CRegConfig::CheckFuncInRegList", "vecUserSetting " + support::Utf8(c.funcList)));
    if (c.notAllInOne) {
      // Not an all-in-one: the wireless plug-in is never even loaded, and no error is logged.
      EXPECT_EQ(0u, TraceCount("RadioKey attach"));
      EXPECT_TRUE(HasLine(log, "INF", "CRegConfig::_IsAIOMachine",
                          "INHOUSE_MACHINE:SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A"));
      EXPECT_TRUE(HasLine(log, "INF", "CFxWireless::Init", "Wireless Not Supported"));
      for (const support::LogLine& l : support::ParseLogLines(log)) {
        EXPECT_FALSE(l.function == "CFxWireless::Init" && l.level == "ERR") << l.message;
      }
    }
  }
}

// Only PowerPlan and NumericOverlay are listed, so only their Init lines say Supported.
TEST_F(HubItems, EachInitWritesWhetherItsFeatureIsSupported) {
  AddAllPlugins();
  SetFuncList(L"PowerPlan NumericOverlay");
  ComPtr<IFunStatus> status = MustCreate();
  auto log = Log();
  const struct {
    const char* function;
    const char* line;
  } expected[] = {
      {"CFxTouchpad::Init", "Touchpad Not Supported"},     {"CFxPowerPlan::Init", "PowerPlan Supported"},
      {"CFxKBB::Init", "KBB Not Supported"},               {"CFxWireless::Init", "Wireless Not Supported"},
      {"CFxNumOverlay::Init", "NumOverlay Supported"},     {"CFxCursorOverlay::Init", "CursorOverlay Not Supported"},
  };
  for (const auto& e : expected) EXPECT_TRUE(HasLine(log, "INF", e.function, e.line)) << e.line;
  // A feature missing from the list is refused with E_FAIL before its plug-in is looked for.
  EXPECT_TRUE(HasLine(log, "ERR", "CFxTouchpad::Init", "Error Code: 0x80004005"));
  // The touchpad's plug-in is never attached because the list refused the feature first.
  EXPECT_EQ(0u, TraceCount("PadKey attach"));
}

// Each case leaves only one plug-in file, scripted to fail one step. The positive, negative and
// lowest 32-bit values are each expected to fail. displayAsked tells whether GetDisplayItemInfo
// was reached before the failure.
TEST_F(HubItems, PluginThatFailsItsProbeOrFirstReadIsFreedBeforeCreationReturns) {
  struct Case {
    const char* name;
    const wchar_t* file;
    Fake kind;
    const wchar_t* what;  // the scripted setting, or none
    const wchar_t* value;
    const char* function;  // the failing step's ERR line
    const char* error;
    bool displayAsked;
  } cases[] = {
      {"init fails", L"PadKey.dll", Fake::Full, L"INIT", L"-1", "CFunItem::LoadLib", "Error Code: 0x80004005", false},
      {"init fails with 1", L"PadKey.dll", Fake::Full, L"INIT", L"1", "CFunItem::LoadLib", "Error Code: 0x80004005",
       false},
      {"init fails with the least number", L"PadKey.dll", Fake::Full, L"INIT", L"0x80000000", "CFunItem::LoadLib",
       "Error Code: 0x80004005", false},
      {"display fails", L"PadKey.dll", Fake::Full, L"DISPLAY", L"1", "CFunItem::LoadLib", "Error Code: 0x80004005",
       true},
      {"display fails with -1", L"PadKey.dll", Fake::Full, L"DISPLAY", L"-1", "CFunItem::LoadLib",
       "Error Code: 0x80004005", true},
      {"display fails with the least number", L"PadKey.dll", Fake::Full, L"DISPLAY", L"0x80000000",
       "CFunItem::LoadLib", "Error Code: 0x80004005", true},
      {"no display export", L"PadKey.dll", Fake::NoDisplay, nullptr, nullptr, "CFunItem::LoadLib",
       "Error Code: 0x80004003", false},
      {"no current-item export", L"PadKey.dll", Fake::NoCurrent, nullptr, nullptr, "CFunItem::GettCurrentItem",
       "Error Code: 0x80004003", true},
      {"current item fails", L"PadKey.dll", Fake::Full, L"ITEMRC", L"1", "CFunItem::GettCurrentItem",
       "Error Code: 0x80004005", true},
      {"current item fails with -1", L"PadKey.dll", Fake::Full, L"ITEMRC", L"-1", "CFunItem::GettCurrentItem",
       "Error Code: 0x80004005", true},
      {"current item fails with the least number", L"PadKey.dll", Fake::Full, L"ITEMRC", L"0x80000000",
       "CFunItem::GettCurrentItem", "Error Code: 0x80004005", true},
      {"unknown state", L"PadKey.dll", Fake::Full, L"ITEM", L"2", "CFxTouchpad::GetCurrentStatus",
       "Error Code: 0x80004005", true},
      {"no power-plan name export", L"PlanKey.dll", Fake::NoText, L"ITEM", L"2",
       "CFxPowerPlan::_UpdateCurrentStatusName", "Error Code: 0x80004003", true},
  };
  // All six tokens are listed, but only the one plug-in of each case exists, so the other five
  // fail their lookup.
  SetFuncList(kAllTokens);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Folder, trace, log and scripts are reset so that nothing from the previous case reaches this
    // one.
    support::DeleteTree(support::ThisExeDir() + L"Hotkey");
    ClearTrace();
    DeleteFileW(LogPath().c_str());
    ClearScripts();
    AddPlugin(c.file, c.kind);
    if (c.what != nullptr) Script(c.file, c.what, c.value);
    ComPtr<IFunStatus> status = MustCreate();
    EXPECT_TRUE(FuncIds(status.get()).empty());
    EXPECT_FALSE(IsLoaded(c.file));
    // The base name up to the first dot, as the fake writes it in its trace lines.
    std::string base = support::Utf8(c.file).substr(0, support::Utf8(c.file).find('.'));
    auto trace = Trace();
    ASSERT_FALSE(trace.empty());
    // The first and last trace lines show that the plug-in was attached and then detached within
    // MustCreate.
    EXPECT_EQ(base + " attach", trace.front());
    EXPECT_EQ(base + " detach", trace.back());
    EXPECT_EQ(c.displayAsked ? 1u : 0u, CountContaining(trace, "GetDisplayItemInfo"));
    // A failed plug-in is freed without FinalizeHotkeyDll being called.
    EXPECT_EQ(0u, CountContaining(trace, "FinalizeHotkeyDll"));
    auto log = Log();
    EXPECT_TRUE(HasLine(log, "ERR", c.function, c.error));
    // Every item is refused here, and each is released as at release, through
    // its Uninitialize: the cursor overlay's is the one that traces itself.
    EXPECT_EQ(1u, UninitializeLines(log, "ENTER"));
    EXPECT_EQ(1u, UninitializeLines(log, "LEAVE"));
  }
}

TEST_F(HubItems, PluginsAreLookedForInTheHotkeyFolderBesideTheHost) {
  SetFuncList(kAllTokens);
  {
    // No "Hotkey" folder at all.
    ComPtr<IFunStatus> status = MustCreate();
    EXPECT_TRUE(FuncIds(status.get()).empty());
    auto log = Log();
    for (const wchar_t* file : kPluginFiles) {
      // The hub logs the full path under the Hotkey folder beside this program for every plug-in.
      EXPECT_TRUE(HasLine(log, "INF", "CFunItem::LoadLib", "Dll Path:" + support::Utf8(HotkeyPath(file))));
    }
    size_t missing = 0;
    for (const support::LogLine& l : support::ParseLogLines(log)) {
      // The bool adds one for each load that failed on a missing module; one is expected per
      // plug-in file.
      missing += l.function == "CFunItem::LoadLib" && l.message == "Error Code: 0x8007007e";
    }
    EXPECT_EQ(kPluginFiles.size(), missing);
  }
  // A file that is no library for this process.
  AddPlugin(L"PadKey.dll", Fake::Garbage);
  DeleteFileW(LogPath().c_str());
  ComPtr<IFunStatus> status = MustCreate();
  EXPECT_TRUE(FuncIds(status.get()).empty());
  EXPECT_TRUE(HasLine(Log(), "ERR", "CFunItem::LoadLib", "Error Code: 0x800700c1"));
}

TEST_F(HubItems, PluginsAreAskedOnlyWhatTheContractAllowsAndFreedUnfinalisedAtRelease) {
  AddAllPlugins();
  // The power plan returns "Balanced" as its item text, so GetCustomItemText has a real answer.
  Script(L"PlanKey.dll", L"TEXT", L"Balanced");
  SetFuncList(kAllTokens);
  {
    ComPtr<IFunStatus> status = MustCreate();
    ASSERT_EQ(kAllIds, FuncIds(status.get()));
    for (const wchar_t* file : kPluginFiles) EXPECT_TRUE(IsLoaded(file));
  }
  for (const wchar_t* file : kPluginFiles) EXPECT_FALSE(IsLoaded(file));
  // Release runs each kept item's Uninitialize once.
  EXPECT_EQ(1u, UninitializeLines(Log(), "ENTER"));
  EXPECT_EQ(1u, UninitializeLines(Log(), "LEAVE"));
  auto trace = Trace();
  for (const wchar_t* file : kPluginFiles) {
    std::string base = support::Utf8(file).substr(0, support::Utf8(file).find('.'));
    SCOPED_TRACE(base);
    EXPECT_EQ(1u, TraceCount(base + " attach"));
    EXPECT_EQ(1u, TraceCount(base + " InitializeHotkeyDll first=null second=0"));
    EXPECT_EQ(1u, TraceCount(base + " GetDisplayItemInfo first=0 second=0 third=init"));
    // Once at construction, once for the records.
    EXPECT_EQ(2u, TraceCount(base + " GetCurrentItem item=0 second=0"));
    EXPECT_EQ(1u, TraceCount(base + " detach"));
  }
  // Item 2 comes from AddAllPlugins; the text is asked for at the same two points as the current
  // item.
  EXPECT_EQ(2u, TraceCount("PlanKey GetCustomItemText item=2 size=512 buffer=zero word=0"));
  // Exports the hub must never call while only reading states.
  for (const char* never : {"SelectItem", "FocusItem", "FinalizeHotkeyDll", "IsDualBrtCtrl"}) {
    EXPECT_EQ(0u, CountContaining(trace, never)) << never;
  }
}

TEST_F(HubItems, StateTablesGiveEachStatesResourcePair) {
  // In every kept row res1 is res2 + 1. PowerPlan keeps only the single bits 1, 2, 4 and 8, so 0,
  // 3 and 16 are refused. KBB keeps 0x00010001 as ON and 0x00020000 as TIMER, matching its low 16
  // bits 1 and 0. NumericOverlay refuses 0x10000 and CursorOverlay refuses 0xFFFFFFFF. An
  // untouched wireless item reads as OFF.
  struct Case {
    const wchar_t* token;
    const wchar_t* file;
    const wchar_t* item;  // nullptr: the plug-in leaves the item as the hub set it
    bool kept;
    long res1;
    long res2;
    const char* state;
  } cases[] = {
      {L"Touchpad", L"PadKey.dll", L"0", true, 1003, 1002, "FNF9_STATE_PADON"},
      {L"Touchpad", L"PadKey.dll", L"1", true, 1005, 1004, "FNF9_STATE_PADOFF"},
      {L"Touchpad", L"PadKey.dll", L"2", false, 0, 0, nullptr},
      {L"PowerPlan", L"PlanKey.dll", L"1", true, 1030, 1029, "POWERPLAN_ECO_BIT"},
      {L"PowerPlan", L"PlanKey.dll", L"2", true, 1032, 1031, "POWERPLAN_BLANCED_BIT"},
      {L"PowerPlan", L"PlanKey.dll", L"4", true, 1034, 1033, "POWERPLAN_SAVER_BIT"},
      {L"PowerPlan", L"PlanKey.dll", L"8", true, 1036, 1035, "POWERPLAN_HIGHPERF_BIT"},
      {L"PowerPlan", L"PlanKey.dll", L"0", false, 0, 0, nullptr},
      {L"PowerPlan", L"PlanKey.dll", L"3", false, 0, 0, nullptr},
      {L"PowerPlan", L"PlanKey.dll", L"16", false, 0, 0, nullptr},
      {L"KBB", L"LightKey.dll", L"0", true, 1027, 1026, "KBB_TIMER"},
      {L"KBB", L"LightKey.dll", L"1", true, 1023, 1022, "KBB_ON"},
      {L"KBB", L"LightKey.dll", L"2", true, 1025, 1024, "KBB_OFF"},
      {L"KBB", L"LightKey.dll", L"0x00010001", true, 1023, 1022, "KBB_ON"},
      {L"KBB", L"LightKey.dll", L"0x00020000", true, 1027, 1026, "KBB_TIMER"},
      {L"KBB", L"LightKey.dll", L"3", false, 0, 0, nullptr},
      {L"Wireless", L"RadioKey.dll", L"0", true, 1010, 1009, "WIRELESS_STATE_OFF"},
      {L"Wireless", L"RadioKey.dll", L"1", true, 1008, 1007, "WIRELESS_STATE_ON"},
      {L"Wireless", L"RadioKey.dll", nullptr, true, 1010, 1009, "WIRELESS_STATE_OFF"},
      {L"Wireless", L"RadioKey.dll", L"2", false, 0, 0, nullptr},
      {L"NumericOverlay", L"NumpadKey.dll", L"0", true, 1013, 1012, "NUMOVERLAY_ON"},
      {L"NumericOverlay", L"NumpadKey.dll", L"1", true, 1015, 1014, "NUMOVERLAY_OFF"},
      {L"NumericOverlay", L"NumpadKey.dll", L"0x10000", false, 0, 0, nullptr},
      {L"CursorOverlay", L"CursorKey.dll", L"0", true, 1018, 1017, "CURSOROVERLAY_ON"},
      {L"CursorOverlay", L"CursorKey.dll", L"1", true, 1020, 1019, "CURSOROVERLAY_OFF"},
      {L"CursorOverlay", L"CursorKey.dll", L"0xFFFFFFFF", false, 0, 0, nullptr},
  };
  AddAllPlugins();
  // The switches are nonzero here to show they do not change which states are kept.
  SetToasts({1, 2, 3, 4, 5, 6, 7});
  for (const Case& c : cases) {
    SCOPED_TRACE(support::Utf8(c.file) + " " + (c.item != nullptr ? support::Utf8(c.item) : "untouched"));
    // Only one token is listed, so each case creates a single item.
    SetFuncList(c.token);
    // An empty value removes the script, giving the untouched case; each case overwrites the
    // previous ITEM of the same file.
    Script(c.file, L"ITEM", c.item != nullptr ? c.item : L"");
    DeleteFileW(LogPath().c_str());
    ComPtr<IFunStatus> status = MustCreate();
    auto records = Records(status.get());
    if (!c.kept) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(c.res1, records[0].res1);
    EXPECT_EQ(c.res2, records[0].res2);
    EXPECT_TRUE(support::HasLogLine(Log(), "INF", c.state));
  }
}

TEST_F(HubItems, EveryLineOfAFeatureNamesTheFeaturesOwnFile) {
  AddAllPlugins();
  // The backlight's Init fails in its load, the cursor overlay's first read on an unknown state.
  DeleteFileW(HotkeyPath(L"LightKey.dll").c_str());
  Script(L"CursorKey.dll", L"ITEM", L"9");
  SetFuncList(kAllTokens);
  {
    ComPtr<IFunStatus> status = MustCreate();
    EXPECT_EQ((std::vector<long>{1001, 1028, 1006, 1011}), FuncIds(status.get()));
    // Changing each kept item's toast makes those features write further lines for the file check.
    for (LONG position = 0; position < 4; ++position) EXPECT_EQ(S_OK, status->SetFunToastShowReg(position, 1));
  }
  auto log = Log();
  EXPECT_TRUE(HasLine(log, "ERR", "CFxKBB::Init", "Error Code: 0x8007007e"));
  EXPECT_TRUE(HasLine(log, "ERR", "CFxCursorOverlay::GetCurrentStatus", "Error Code: 0x80004005"));
  std::set<std::string> files;
  for (const support::LogLine& l : support::ParseLogLines(log)) {
    if (l.function.rfind("CFx", 0) != 0) continue;
    // E.g. "CFxKBB::Init" yields "KBB", which must come from "FxKBB.cpp".
    std::string item = l.function.substr(3, l.function.find("::") - 3);
    EXPECT_EQ("Fx" + item + ".cpp", l.file) << l.level << " (" << l.function << "): " << l.message;
    files.insert(l.file);
  }
  // Six distinct files show that each of the six features, kept or refused, logged at least once.
  EXPECT_EQ(6u, files.size());
}

TEST_F(HubItems, EachFeatureReadsAndRewritesItsOwnToastSwitch) {
  AddAllPlugins();
  SetFuncList(kAllTokens);
  SetToasts({10, 20, 30, 40, 50, 60, 70});
  ComPtr<IFunStatus> status = MustCreate();
  auto records = Records(status.get());
  ASSERT_EQ(6u, records.size());
  // Factory order against the switches' own order: the backlight is third
  // among the features and fifth among the switches.
  const long expected[] = {20, 30, 50, 40, 60, 70};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(expected[i], records[i].showToast) << i;

  // The switches are read in their order.
  DeleteFileW(LogPath().c_str());
  FxStatus one = {};
  LONG result = 0;
  // Reading a single record makes the hub read all seven switches again, which the log then shows
  // in order.
  ASSERT_EQ(S_OK, status->GetFxStatus(&one, 4, 0, &result));
  std::vector<std::string> reads;
  for (const support::LogLine& l : support::ParseLogLines(Log())) {
    if (l.function == "RegConfigAccess::GetValue" && l.message.rfind("pszName = Toast", 0) == 0) reads.push_back(l.message);
  }
  EXPECT_EQ((std::vector<std::string>{"pszName = ToastNotifyAll", "pszName = ToastTouchPad", "pszName = ToastPowerPlan",
                                      "pszName = ToastWireless", "pszName = ToastKBB", "pszName = ToastNumOverlay",
                                      "pszName = ToastCursorOverlay"}),
            reads);

  // Each position writes its own switch; the others are written back as read.
  const wchar_t* const names[] = {L"ToastNotifyAll",  L"ToastTouchPad",   L"ToastPowerPlan", L"ToastWireless",
                                  L"ToastKBB",        L"ToastNumOverlay", L"ToastCursorOverlay"};
  // Maps a position to an index in names, e.g. position 2 (KBB) to 4 (ToastKBB) and position 3
  // (Wireless) to 3.
  const size_t place[] = {1, 2, 4, 3, 5, 6};  // of each position's switch
  // The expected registry after each write; position 0 turns ToastTouchPad into 100 and leaves the
  // other six as they were.
  DWORD now[7] = {10, 20, 30, 40, 50, 60, 70};
  for (LONG position = 0; position < 6; ++position) {
    ASSERT_EQ(S_OK, status->SetFunToastShowReg(position, 100 + position));
    now[place[position]] = static_cast<DWORD>(100 + position);
    for (size_t i = 0; i < 7; ++i) {
      DWORD v = 0;
      ASSERT_TRUE(support::ReadDword(HKEY_CURRENT_USER, std::wstring(kGlintDecks) + L"\\Config", names[i], &v));
      EXPECT_EQ(now[i], v) << "after position " << position << ", " << support::Utf8(names[i]);
    }
  }
  // The record for position 2 now reports the 102 written for it.
  ASSERT_EQ(S_OK, status->GetFxStatus(&one, 4, 2, &result));
  EXPECT_EQ(102, one.showToast);
}

TEST_F(HubItems, ToastChangeCreatesMissingSwitchesAsZeroAndKeepsAnyValue) {
  AddAllPlugins();
  SetFuncList(L"Wireless");
  // ToastNotifyAll was created as 0 by the fixture's SetUp; deleting it leaves six switches, with
  // only ToastTouchPad set to 1 below.
  glint().DeleteValue(L"Config", L"ToastNotifyAll");
  SetToasts({-1, 1, -1, -1, -1, -1, -1});
  ComPtr<IFunStatus> status = MustCreate();
  auto records = Records(status.get());
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(0, records[0].showToast);  // its switch is missing
  // With only Wireless kept, position 0 is its item, so ToastWireless is the switch written.
  ASSERT_EQ(S_OK, status->SetFunToastShowReg(0, 1));
  const std::wstring config = std::wstring(kGlintDecks) + L"\\Config";
  auto names = support::ValueNames(HKEY_CURRENT_USER, config);
  // The missing ToastNotifyAll is created again as 0, giving seven values.
  EXPECT_EQ(7u, names.size());
  const DWORD expected[] = {0, 1, 0, 1, 0, 0, 0};
  const wchar_t* const order[] = {L"ToastNotifyAll",  L"ToastTouchPad",   L"ToastPowerPlan", L"ToastWireless",
                                  L"ToastKBB",        L"ToastNumOverlay", L"ToastCursorOverlay"};
  for (size_t i = 0; i < 7; ++i) {
    DWORD v = 99;
    EXPECT_TRUE(support::ReadDword(HKEY_CURRENT_USER, config, order[i], &v)) << support::Utf8(order[i]);
    EXPECT_EQ(expected[i], v) << support::Utf8(order[i]);
  }
  // A value other than 0 or 1 is stored as given.
  ASSERT_EQ(S_OK, status->SetFunToastShowReg(0, 5));
  DWORD v = 0;
  ASSERT_TRUE(support::ReadDword(HKEY_CURRENT_USER, config, L"ToastWireless", &v));
  EXPECT_EQ(5u, v);
}

TEST_F(HubItems, RegistryThatCannotBeReadOffersNothingButReadOnlySettingsDo) {
  AddAllPlugins();
  {
    // No feature list at all: no plug-in is even loaded.
    ComPtr<IFunStatus> status = MustCreate();
    EXPECT_TRUE(FuncIds(status.get()).empty());
    EXPECT_EQ(0u, CountContaining(Trace(), "attach"));
    EXPECT_TRUE(HasLine(Log(), "ERR", "CRegConfig::CheckFuncInRegList", "Error Code: 0x80070002"));
  }
  {
    // No Config key: every first read fails, and the plug-ins go again.
    SetFuncList(kAllTokens);
    // Without Config every first read fails; creation is also expected not to create the key
    // again.
    support::DeleteKeyTree(HKEY_CURRENT_USER, std::wstring(kGlintDecks) + L"\\Config");
    ComPtr<IFunStatus> status = MustCreate();
    EXPECT_TRUE(FuncIds(status.get()).empty());
    for (const wchar_t* file : kPluginFiles) EXPECT_FALSE(IsLoaded(file));
    EXPECT_FALSE(support::KeyExists(HKEY_CURRENT_USER, std::wstring(kGlintDecks) + L"\\Config"));
  }
  {
    // A feature list that this user may read but not change is enough.
    SetToasts({0, 0, 0, 0, 0, 0, 0});
    HKEY key = nullptr;
    // WRITE_DAC is all that is needed to replace the key's DACL.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(kGlintDecks) + L"\\UserSetting").c_str(), 0,
                                           WRITE_DAC, &key));
    PSECURITY_DESCRIPTOR sd = nullptr;
    // A protected DACL that grants Everyone read access only.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd));
    LocalFree(sd);
    HKEY probe = nullptr;
    // Opening for full access must now be denied, which shows the restriction is in force.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_CURRENT_USER,
                                                 (std::wstring(kGlintDecks) + L"\\UserSetting").c_str(), 0,
                                                 KEY_ALL_ACCESS, &probe));
    {
      ComPtr<IFunStatus> status = MustCreate();
      // All six are still kept, so the hub needs only read access to the list.
      EXPECT_EQ(kAllIds, FuncIds(status.get()));
    }
    // Full access again, so that the key can be removed.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd));
    LocalFree(sd);
    RegCloseKey(key);
  }
}

}  // namespace
