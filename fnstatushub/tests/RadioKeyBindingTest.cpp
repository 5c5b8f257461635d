// One construction with the system's own wireless plug-in, its test build.
#include <windows.h>

#include <string>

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

}  // namespace
