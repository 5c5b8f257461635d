// One construction with the system's own wireless plug-in, its test build.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubFixture.h"
#include "support/Files.h"
#include "support/LogLines.h"

using namespace hubtest;

namespace {

class HubWithRadioKey : public HubTest {};

TEST_F(HubWithRadioKey, WirelessItemIsKeptOnAnAllInOneAndItsPluginFreedAtRelease) {
  CreateDirectoryW((support::ThisExeDir() + L"Hotkey").c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(support::HostPath(KBD_BIN_RadioKey_test).c_str(), HotkeyPath(L"RadioKey.dll").c_str(), FALSE));
  SetFuncList(L"Wireless");
  SetToasts({0, 0, 0, 1, 0, 0, 0});
  {
    ComPtr<IFunStatus> status = MustCreate();
    EXPECT_TRUE(IsLoaded(L"RadioKey.dll"));
    auto records = Records(status.get());
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(1006, records[0].funcId);
    EXPECT_EQ(1, records[0].showToast);
    // Whatever state the plug-in reports, the record is that state's pair.
    auto log = Log();
    if (support::HasLogLine(log, "INF", "Current item: 1.")) {
      EXPECT_EQ(1008, records[0].res1);
      EXPECT_EQ(1007, records[0].res2);
    } else {
      EXPECT_TRUE(support::HasLogLine(log, "INF", "Current item: 0."));
      EXPECT_EQ(1010, records[0].res1);
      EXPECT_EQ(1009, records[0].res2);
    }
    EXPECT_TRUE(support::HasLogLine(log, "INF", "Dll Path:" + support::Utf8(HotkeyPath(L"RadioKey.dll"))));
  }
  EXPECT_FALSE(IsLoaded(L"RadioKey.dll"));
}

// The hub and the plug-in each make the all-in-one test, in one process: a
// battery key that this user may not read counts as absent for both.
TEST_F(HubWithRadioKey, BatteryKeyThatCannotBeReadMakesAnAllInOneForTheHubAndThePlugin) {
  CreateDirectoryW((support::ThisExeDir() + L"Hotkey").c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(support::HostPath(KBD_BIN_RadioKey_test).c_str(), HotkeyPath(L"RadioKey.dll").c_str(), FALSE));
  SetFuncList(L"Wireless");
  SetToasts({0, 0, 0, 1, 0, 0, 0});
  const std::string key = "SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A";
  struct Case {
    const char* name;
    const wchar_t* access;  // the key's access list, or its own
    bool allInOne;
  } cases[] = {
      {"readable", nullptr, false},
      {"reading denied", L"D:P(D;;KR;;;WD)(A;;KA;;;WD)", true},
      {"no access", L"D:P", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::RegistrySandbox battery(HKEY_LOCAL_MACHINE, kBatteryDeviceKey);
    ASSERT_TRUE(battery.CreateKey());
    DeleteFileW(LogPath().c_str());
    {
      std::unique_ptr<support::KeyAccessList> access;
      if (c.access != nullptr) {
        access = std::make_unique<support::KeyAccessList>(HKEY_LOCAL_MACHINE, kBatteryDeviceKey, c.access);
        ASSERT_TRUE(access->applied());
        HKEY probe = nullptr;
        ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBatteryDeviceKey, 0, KEY_READ, &probe));
      }
      ComPtr<IFunStatus> status = MustCreate();
      EXPECT_EQ(c.allInOne ? std::vector<long>{1006} : std::vector<long>{}, FuncIds(status.get()));
      EXPECT_EQ(c.allInOne, IsLoaded(L"RadioKey.dll"));
    }
    EXPECT_FALSE(IsLoaded(L"RadioKey.dll"));
    auto log = Log();
    // The hub's line for a key that opens, then the plug-in's choice.
    EXPECT_EQ(!c.allInOne, support::HasLogLine(log, "INF", "INHOUSE_MACHINE:" + key));
    EXPECT_EQ(c.allInOne, support::HasLogLine(log, "INF", "AIOMachine, can't find : " + key));
    EXPECT_EQ(c.allInOne, support::HasLogLine(log, "INF", "Wireless state will be controlled by HCI"));
    EXPECT_FALSE(support::HasLogLine(log, "INF", "INHOUSE_MACHINE : " + key));
  }
}

}  // namespace
