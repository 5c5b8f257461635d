// The Bluetooth radio device class on the scripted device, driven by a probe
// program: opening, the power codes with their pauses, and the results that
// the plug-in itself does not use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeDevice.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"

namespace {

using Lines = std::vector<std::string>;

// This is GUID_DEVINTERFACE_RFACPI_BT in text form, so a scripted interface of this class is the
// one Open finds.
const std::string kClass = "{5291cda8-acc2-4fcf-b566-8187e74c9d97}";
const std::string kPath = "\\\\?\\acpi#bt";

class BtRun {
 public:
  // Each run gets its own temporary directory holding a copy of the probe, the fake device's
  // script and log settings that send the log to log.txt.
  BtRun() : exe_(dir_.Copy(KBD_BIN_btacpi_probe, L"probe.exe")), fake_(dir_.File(L"device.txt")) {
    support::WriteLogSettings(dir_.File(L"DbgLog.ini"), dir_.File(L"log.txt"));
  }
  support::FakeDevice& fake() { return fake_; }

  std::string Run(const std::wstring& calls) {
    // The fake device's environment goes to the probe, and the probe must exit with 0.
    auto r = support::RunProcess({exe_, L"probe.exe " + calls, dir_.path(), fake_.Env()});
    EXPECT_EQ(0u, r.exitCode);
    std::string out = r.out;
    // Carriage returns are removed so the expected output can use '\n' alone.
    std::erase(out, '\r');
    return out;
  }
  Lines Messages() const { return support::LevelMessages(support::ReadLogLines(dir_.File(L"log.txt"))); }
  // Opens, closes, control codes and pauses, in order.
  Lines Sequence() const {
    Lines s;
    for (auto& e : fake_.Journal()) {
      // Any result other than "ok" marks the journal entry as failed.
      std::string failed = e["result"] == "ok" ? "" : " failed";
      if (e.call == "CreateFileW") s.push_back("open " + e["path"] + failed);
      if (e.call == "CloseHandle") s.push_back("close " + e["path"] + failed);
      if (e.call == "DeviceIoControl") s.push_back("code " + e["code"] + failed);
      if (e.call == "Sleep") s.push_back("sleep " + e["ms"]);
    }
    return s;
  }

 private:
  support::TempDir dir_;
  std::wstring exe_;
  support::FakeDevice fake_;
};

// Builds a script with one interface of the class at `path` and a device that opens at that path.
Lines Device(const std::string& path = kPath) {
  return {"interface " + kClass + " " + path, "device " + path};
}

// Builds a scripted answer to one control code on the default path, either succeeding or failing.
std::string Code(const char* code, bool ok) { return "ioctl " + kPath + " " + code + (ok ? " ok" : " fail"); }

}  // namespace

// The second Open closes the first handle before opening again, and each Open's device list is
// destroyed.
TEST(BtAcpi, OpenTwiceClosesTheFirstHandle) {
  BtRun run;
  run.fake().Set(Device());
  EXPECT_EQ("open=1\nopen=1\n", run.Run(L"open open"));
  // The destructor closes the second.
  EXPECT_EQ((Lines{"open " + kPath, "close " + kPath, "open " + kPath, "close " + kPath}), run.Sequence());
  // There is one list per Open, and GetDeviceInterfacePath destroys each one.
  EXPECT_EQ(2u, run.fake().Calls("SetupDiDestroyDeviceInfoList").size());
}

TEST(BtAcpi, OpenFindsNoUsablePath) {
  // The length is 4 + 1020 = 1024 characters, so GetDeviceInterfacePath rejects it because length
  // >= kPathChars.
  const std::string longPath = "\\\\?\\" + std::string(1020, 'b');  // 1024 characters: no room for the terminator
  struct Case {
    const char* name;
    Lines script;
    size_t fills;     // detail reads with a buffer
    size_t destroys;  // lists destroyed
  };
  // fills counts detail calls made with a buffer. It is 0 when enumeration finds nothing or the
  // reported size is below the header. The no-list case destroys nothing because Open returns
  // before the list is owned.
  const Case cases[] = {
      {"no device of the class", {}, 0, 1},
      {"no list", {"classdevs " + kClass + " fail"}, 0, 0},
      {"detail cannot be read", {"interface " + kClass + " " + kPath + " detail-fail", "device " + kPath}, 1, 1},
      {"detail size too small for the header", {"interface " + kClass + " " + kPath + " size 6", "device " + kPath},
       0, 1},
      {"path too long for the buffer", Device(longPath), 1, 1},
      {"the driver refuses the open", {"interface " + kClass + " " + kPath, "device " + kPath + " error 5"}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BtRun run;
    run.fake().Set(c.script);
    // After a failed Open, both power calls log "not open" and send no code.
    EXPECT_EQ("open=0\non=0\noff=0\n", run.Run(L"open on off"));
    size_t fills = 0;
    for (auto& e : run.fake().Calls("SetupDiGetDeviceInterfaceDetailW")) fills += e["detail"] == "set";
    EXPECT_EQ(c.fills, fills);
    EXPECT_EQ(c.destroys, run.fake().Calls("SetupDiDestroyDeviceInfoList").size());
    EXPECT_TRUE(run.fake().Calls("DeviceIoControl").empty());
    EXPECT_EQ((Lines{"TRC ENTER CBtAcpi::PowerOn", "ERR Blue tooth is not open", "TRC LEAVE CBtAcpi::PowerOn",
                     "TRC ENTER CBtAcpi::PowerOff", "ERR Blue tooth is not open", "TRC LEAVE CBtAcpi::PowerOff"}),
              run.Messages());
  }
  {
    // One character shorter fits.
    BtRun run;
    // 1023 characters plus the terminator fit the 1024-character buffer.
    std::string fits = longPath.substr(0, longPath.size() - 1);
    run.fake().Set(Device(fits));
    EXPECT_EQ("open=1\n", run.Run(L"open"));
  }
}

TEST(BtAcpi, PowerResults) {
  struct Case {
    const char* name;
    const wchar_t* call;
    Lines codes;
    const char* out;
    Lines sequence;  // after the open
  };
  // Power-on stops after a failed first code, with no pause. Power-off always pauses and sends its
  // second code, and reports 0 if either code failed.
  const Case cases[] = {
      {"on", L"on", {Code("0x1388000c", true), Code("0x13880008", true)}, "on=1",
       {"code 0x1388000c", "sleep 3000", "code 0x13880008"}},
      {"on, first code fails", L"on", {Code("0x1388000c", false), Code("0x13880008", true)}, "on=0",
       {"code 0x1388000c failed"}},
      {"on, second code fails", L"on", {Code("0x1388000c", true), Code("0x13880008", false)}, "on=0",
       {"code 0x1388000c", "sleep 3000", "code 0x13880008 failed"}},
      {"off", L"off", {Code("0x13880004", true), Code("0x13880010", true)}, "off=1",
       {"code 0x13880004", "sleep 100", "code 0x13880010"}},
      {"off, first code fails", L"off", {Code("0x13880004", false), Code("0x13880010", true)}, "off=0",
       {"code 0x13880004 failed", "sleep 100", "code 0x13880010"}},
      {"off, second code fails", L"off", {Code("0x13880004", true), Code("0x13880010", false)}, "off=0",
       {"code 0x13880004", "sleep 100", "code 0x13880010 failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BtRun run;
    Lines script = Device();
    script.insert(script.end(), c.codes.begin(), c.codes.end());
    run.fake().Set(script);
    // Each case opens first, so the expected sequence starts with the open and ends with the
    // destructor's close.
    EXPECT_EQ(std::string("open=1\n") + c.out + "\n", run.Run(std::wstring(L"open ") + c.call));
    Lines expected = {"open " + kPath};
    expected.insert(expected.end(), c.sequence.begin(), c.sequence.end());
    expected.push_back("close " + kPath);
    EXPECT_EQ(expected, run.Sequence());
    // Every code goes without buffers.
    for (auto& e : run.fake().Calls("DeviceIoControl")) {
      EXPECT_EQ("null", e["in"]);
      EXPECT_EQ("0", e["inSize"]);
      EXPECT_EQ("null", e["out"]);
      EXPECT_EQ("0", e["outSize"]);
      EXPECT_EQ("0", e["overlapped"]);
    }
  }
}
