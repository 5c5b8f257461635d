// Where the hub's log lines say they were written. Each names a line of its
// own source file that lies in the function of its label and writes the line
// or hands it to the code that does; a feature item's lines name the line of
// the item's own file where it calls the body that all items share.
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubFixture.h"
#include "support/LogLines.h"
#include "support/Registry.h"
#include "support/SourceLines.h"

using namespace hubtest;

namespace {

const std::vector<std::wstring> kFolders =
    support::SourceFolders(KBD_SOURCE_DIR, {L"fnstatushub", L"fnstatushub/Common", L"fnstatushub/com"});

const char* const kClasses[] = {"CFxTouchpad", "CFxPowerPlan",  "CFxKBB",
                                "CFxWireless", "CFxNumOverlay", "CFxCursorOverlay"};

// The feature methods whose lines the shared body writes, each with its call of it.
const std::map<std::string, std::string> kSharedBodyCalls = {
    {"Init", "_InitFx("},
    {"GetCurrentStatus", "_GetFxStatus("},
    {"SetShowToastReg", "_SetFxToast("},
    {"_getCurrentStatusRes", "_FindFxState("},
};

class HubLogSites : public HubTest {
 protected:
  // Every feature method on its roads that succeed and that fail: the six
  // items kept and their toasts set, then read and set with the Config key
  // gone; then a construction in which the backlight's plug-in is missing and
  // the cursor overlay reports a state it does not know.
  std::vector<support::LogLine> RunEveryRoad() {
    AddAllPlugins();
    SetFuncList(kAllTokens);
    SetToasts({0, 0, 0, 0, 0, 0, 0});
    DeleteFileW(LogPath().c_str());
    {
      ComPtr<IFunStatus> status = MustCreate();
      EXPECT_EQ(6u, Records(status.get()).size());
      for (LONG position = 0; position < 6; ++position) EXPECT_EQ(S_OK, status->SetFunToastShowReg(position, 1));
      support::DeleteKeyTree(HKEY_CURRENT_USER, std::wstring(kGlintDecks) + L"\\Config");
      for (LONG position = 0; position < 6; ++position) EXPECT_NE(S_OK, status->SetFunToastShowReg(position, 1));
      Records(status.get());
    }
    SetToasts({0, 0, 0, 0, 0, 0, 0});
    DeleteFileW(HotkeyPath(L"LightKey.dll").c_str());
    Script(L"CursorKey.dll", L"ITEM", L"9");
    {
      ComPtr<IFunStatus> status = MustCreate();
      EXPECT_EQ((std::vector<long>{1001, 1028, 1006, 1011}), FuncIds(status.get()));
    }
    return support::ParseLogLines(Log());
  }
};

TEST_F(HubLogSites, FeatureLinesNameTheLineWhereTheItemCallsTheSharedBody) {
  auto log = RunEveryRoad();
  // "Class::Method" -> "LVL message" of its lines.
  std::map<std::string, std::set<std::string>> written;
  for (const support::LogLine& l : log) {
    size_t colons = l.function.find("::");
    if (l.function.rfind("CFx", 0) != 0 || colons == std::string::npos) continue;
    auto call = kSharedBodyCalls.find(l.function.substr(colons + 2));
    // The items' own steps (the power-plan name, the cursor overlay's
    // Uninitialize) write their lines themselves.
    EXPECT_TRUE(support::WrittenAt(kFolders, l, call == kSharedBodyCalls.end() ? "LOG_" : call->second));
    written[l.function].insert(support::LevelMessage(l));
  }
  // Every road was taken: each item's methods traced, their own lines and their error lines written.
  for (const char* cls : kClasses) {
    const std::string c = cls;
    SCOPED_TRACE(c);
    for (const auto& [method, call] : kSharedBodyCalls) {
      const std::string name = c + "::" + method;
      bool traced = name != "CFxPowerPlan::SetShowToastReg";
      EXPECT_EQ(traced, written[name].count("TRC ENTER " + name) == 1) << name;
      EXPECT_EQ(traced, written[name].count("TRC LEAVE " + name) == 1) << name;
    }
    EXPECT_TRUE(written[c + "::GetCurrentStatus"].count("ERR Error Code: 0x80070002"));
    EXPECT_TRUE(written[c + "::SetShowToastReg"].count("ERR Error Code: 0x80070002"));
    size_t states = 0;
    for (const std::string& m : written[c + "::_getCurrentStatusRes"]) states += m.rfind("INF ", 0) == 0;
    EXPECT_EQ(1u, states) << "its state's name";
  }
  EXPECT_TRUE(written["CFxKBB::Init"].count("ERR Error Code: 0x8007007e"));
  EXPECT_TRUE(written["CFxKBB::Init"].count("INF KBB Not Supported"));
  EXPECT_TRUE(written["CFxTouchpad::Init"].count("INF Touchpad Supported"));
  EXPECT_TRUE(written["CFxCursorOverlay::GetCurrentStatus"].count("ERR Error Code: 0x80004005"));
  EXPECT_TRUE(
      written["CFxPowerPlan::_UpdateCurrentStatusName"].count("TRC ENTER CFxPowerPlan::_UpdateCurrentStatusName"));
  EXPECT_TRUE(written["CFxCursorOverlay::Uninitialize"].count("TRC LEAVE CFxCursorOverlay::Uninitialize"));
}

TEST_F(HubLogSites, EveryLineNamesALineOfItsOwnFunctionThatWritesIt) {
  auto log = RunEveryRoad();
  std::set<std::string> functions;
  for (const support::LogLine& l : log) {
    EXPECT_TRUE(support::WrittenAt(kFolders, l, "LOG_"));
    functions.insert(l.function);
  }
  // The object, the registry layer and the plug-in binding wrote too.
  for (const char* f :
       {"CFunStatus::SetFunToastShowReg", "CFunStatus::GetFunctions", "CRegConfig::GetToastSetting",
        "RegConfigAccess::GetValue", "RegConfigAccess::Open", "CFunItem::LoadLib", "CFunItem::GettCurrentItem"}) {
    EXPECT_TRUE(functions.count(f)) << f;
  }
}

}  // namespace
