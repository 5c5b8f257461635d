// Where the wireless plug-in's log lines say they were written, read against
// the sources: each names a line of its own file in the function of its
// label. The lines of a register call and of the button device's search name
// the line of the implementation's own file where it makes the call.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/FakeDevice.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"
#include "support/Registry.h"
#include "support/SourceLines.h"
#include "RadioKeyScript.h"

namespace {

using Lines = std::vector<std::string>;
using namespace radiokey_test;

const std::vector<std::wstring> kFolders = support::SourceFolders(KBD_SOURCE_DIR, {L"radiokey", L"radiokey/BtAcpi"});

const std::string kHciFails = std::string("ioctl ") + kHci + " 0x222880 fail";
const std::string kButtonIface = std::string("interface ") + kHidClass + " " + kButton;
const std::string kButtonDevice = std::string("device ") + kButton;
const std::string kButtonIds = std::string("hid ") + kButton + " 0x5664 0x0101";
const std::string kBtIface = std::string("interface ") + kBtClass + " " + kBt;
const std::string kBtDevice = std::string("device ") + kBt;

// The functions whose lines code elsewhere writes, each with the call that hands them over.
const std::map<std::string, std::string> kServedCalls = {
    {"WirelessControlbyHCI::HCIFunction", "radiokey::CallHci("},
    {"WirelessControlbyAirplaneModeDriver::HCIFunction", "radiokey::CallHci("},
    {"WirelessControlbyAirplaneModeDriver::FindHidDevice", "device::SearchButtonHidDevice("},
};

struct Road {
  const char* name;
  bool allInOne;
  Lines script;
  const wchar_t* calls;
};

// Each implementation's register calls that are answered, refused, fail and
// find no driver, and its button device found, missing and not searched for.
const Road kRoads[] = {
    {"HCI: refused for all radios, then radio by radio",
     true,
     {kHciDevice, Hci(Read(0xFFFF), Answer(1, 0)), Hci(Read(1), Answer(0, 0x200)), Hci(Write(1, 0xFFFF), Answer(1, 0)),
      Hci("", Answer(0, 0)), kBtIface, kBtDevice},
     L"load init get select:1 final"},
    {"HCI: the calls fail", true, {kHciDevice, kHciFails}, L"load init get select:1"},
    {"HCI: no driver", true, {}, L"load init get select:1"},
    {"airplane mode: the devices answer",
     false,
     {kHciDevice, Hci("", Answer(0, 0)), kButtonIface, kButtonDevice, kButtonIds},
     L"load init select:1 final"},
    {"airplane mode: the calls fail, no button device", false, {kHciDevice, kHciFails}, L"load init select:1"},
    {"airplane mode: no driver, no list of HID interfaces",
     false,
     {std::string("classdevs ") + kHidClass + " fail"},
     L"load init select:1"},
};

// One run of the plug-in's host on a road: the lines of its log.
std::vector<support::LogLine> RunRoad(const Road& road) {
  support::RegistrySandbox battery(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A");
  if (!road.allInOne) {
    EXPECT_TRUE(battery.CreateKey());
  }
  support::TempDir dir;
  std::wstring host = dir.Copy(KBD_BIN_radiokey_host, L"host.exe");
  CreateDirectoryW(dir.File(L"Hotkey").c_str(), nullptr);
  dir.Copy(KBD_BIN_RadioKey_test, L"Hotkey\\RadioKey.dll");
  support::WriteLogSettings(dir.File(L"DbgLog.ini"), dir.File(L"log.txt"), 3);
  support::FakeDevice fake(dir.File(L"device.txt"));
  fake.Set(road.script);
  // The desktop's process, started by the first broadcast if not before,
  // would inherit the host's output pipes and hold them open for seconds.
  GetDesktopWindow();
  support::ProcessOptions o{host, std::wstring(L"host.exe ") + road.calls, dir.path()};
  o.env = fake.Env();
  auto r = support::RunProcess(o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(0u, r.exitCode);
  return support::ParseLogLines(support::ReadLogLines(dir.File(L"log.txt")));
}

TEST(RadioKeyLogSites, RegisterCallsAndTheSearchNameTheLineOfTheImplementationsCall) {
  // "function" -> "LVL message" of its lines, over all roads.
  std::map<std::string, std::set<std::string>> written;
  std::map<std::string, std::set<std::string>> files;
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    for (const support::LogLine& l : RunRoad(road)) {
      auto served = kServedCalls.find(l.function);
      EXPECT_TRUE(support::WrittenAt(kFolders, l, served == kServedCalls.end() ? "LOG_" : served->second));
      written[l.function].insert(support::LevelMessage(l));
      files[l.function].insert(l.file);
    }
  }
  const struct {
    const char* function;
    const char* file;
    Lines lines;
  } expected[] = {
      {"WirelessControlbyHCI::HCIFunction",
       "ControlbyHCI.cpp",
       {"TRC ENTER WirelessControlbyHCI::HCIFunction", "INF Output Data : Arg0 = 0x1, Arg2 = 0x0",
        "INF Output Data : Arg0 = 0x0, Arg2 = 0x200", "ERR Error Code: 0x80004005", "ERR Error Code: 0x80004003",
        "TRC LEAVE WirelessControlbyHCI::HCIFunction"}},
      {"WirelessControlbyAirplaneModeDriver::HCIFunction",
       "ControlbyDriver.cpp",
       {"TRC ENTER WirelessControlbyAirplaneModeDriver::HCIFunction", "INF Output Data : Arg0 = 0, Arg2 = 0",
        "ERR Error Code: 0x80004005", "ERR Error Code: 0x80004003",
        "TRC LEAVE WirelessControlbyAirplaneModeDriver::HCIFunction"}},
      {"WirelessControlbyAirplaneModeDriver::FindHidDevice",
       "ControlbyDriver.cpp",
       {"TRC ENTER WirelessControlbyAirplaneModeDriver::FindHidDevice",
        "INF HID Device GUID : 4d1e55b2-f16f-11cf-88cb001111000030", "ERR Error Code: 0x80004005",
        "TRC LEAVE WirelessControlbyAirplaneModeDriver::FindHidDevice"}},
  };
  for (const auto& e : expected) {
    EXPECT_EQ((std::set<std::string>{e.file}), files[e.function]) << e.function;
    for (const auto& line : e.lines) EXPECT_TRUE(written[e.function].count(line)) << e.function << ": " << line;
  }
}

}  // namespace
