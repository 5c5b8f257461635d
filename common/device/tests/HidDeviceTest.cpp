// The button HID device access, run in a probe program against the scripted device.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/FakeDevice.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"
#include "support/SourceLines.h"

namespace {

// The class GUID the script lists interfaces under; the list request must also carry it.
const char* kHidClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A probe copy with its log settings and its device script.
class HidRun {
 public:
  // Copies the chosen probe into a fresh temporary folder as probe.exe, with the device script in
  // device.txt and log settings in DbgLog.ini that send lines to log.txt.
  explicit HidRun(const wchar_t* binary = KBD_BIN_hidprobe_deskhop)
      : exe_(dir_.Copy(binary, L"probe.exe")), fake_(dir_.File(L"device.txt")) {
    support::WriteLogSettings(dir_.File(L"DbgLog.ini"), dir_.File(L"log.txt"));
  }

  support::FakeDevice& fake() { return fake_; }

  // A HID interface at the next enumeration index.
  void Interface(const std::string& path, const std::string& extra = "") {
    // Each call adds one script line, so interfaces get indexes 0, 1, ... in call order; extra
    // words such as a failure follow the path.
    fake_.Line(std::string("interface ") + kHidClass + " " + path + (extra.empty() ? "" : " " + extra));
  }
  void Device(const std::string& path, unsigned vid, unsigned pid, const std::string& deviceExtra = "") {
    // The device line makes the path openable (its extra words can make the open fail) and the hid
    // line gives the ids read from it, written in decimal.
    fake_.Line("device " + path + (deviceExtra.empty() ? "" : " " + deviceExtra));
    fake_.Line("hid " + path + " " + std::to_string(vid) + " " + std::to_string(pid));
  }

  // Output lines of the probe ("find=0x...", "send=0x...", "kept=n").
  std::vector<std::string> Run(const std::wstring& sends = L"") {
    // Runs with the temporary folder as working directory and the environment the scripted device
    // supplies; `sends` holds report id and data pairs.
    support::ProcessOptions o{exe_, L"probe.exe " + sends, dir_.path(), fake_.Env()};
    auto r = support::RunProcess(o);
    EXPECT_EQ(0u, r.exitCode);
    return support::OutputLines(r.out);
  }

  std::vector<support::LogLine> Log() const {
    return support::ParseLogLines(support::ReadLogLines(dir_.File(L"log.txt")));
  }
  std::vector<std::string> Messages() const {
    return support::LevelMessages(support::ReadLogLines(dir_.File(L"log.txt")));
  }

 private:
  // Declared first so it is constructed before exe_ and fake_, whose initializers copy into and
  // name files in it.
  support::TempDir dir_;
  std::wstring exe_;
  support::FakeDevice fake_;
};

constexpr unsigned kVid = 0x5664;
constexpr unsigned kPid = 0x0101;

using Lines = std::vector<std::string>;

}  // namespace

TEST(HidSearch, NoDeviceAtAllFailsAfterAskingForThePresentHidInterfaces) {
  HidRun run;
  // With no interface in the script the search returns E_FAIL and keeps nothing.
  EXPECT_EQ((Lines{"find=0x80004005", "kept=0"}), run.Run());
  auto j = run.fake().Journal();
  // Exactly four calls: the GUID, the list, one enumeration at index 0 that finds nothing, and the
  // list's release.
  ASSERT_EQ(4u, j.size());
  EXPECT_EQ("HidD_GetHidGuid", j[0].call);
  EXPECT_EQ("SetupDiGetClassDevsW", j[1].call);
  EXPECT_EQ(kHidClass, j[1]["guid"]);
  // The list request must carry the class GUID, no enumerator, no parent window and exactly the
  // flags shown.
  EXPECT_EQ("null", j[1]["enumerator"]);
  EXPECT_EQ("0", j[1]["parent"]);
  EXPECT_EQ("0x12", j[1]["flags"]);
  EXPECT_EQ("SetupDiEnumDeviceInterfaces", j[2].call);
  EXPECT_EQ("0", j[2]["index"]);
  EXPECT_EQ("32", j[2]["cbSize"]);
  EXPECT_EQ("SetupDiDestroyDeviceInfoList", j[3].call);
  // The closing line is written even here, with all three values zero since nothing was kept or
  // left open.
  EXPECT_EQ((Lines{"TRC ENTER FindHidDevice", "INF HID Device GUID : 4d1e55b2-f16f-11cf-88cb001111000030",
                   "INF hDevInfo[0x0] g_pDeviceInterfaceDetailData[0x0] hFile[0x0]", "TRC LEAVE FindHidDevice"}),
            run.Messages());
  // Every line, the search's own included, is attributed to FindHidDevice, the caller.
  for (auto& l : run.Log()) EXPECT_EQ("FindHidDevice", l.function);
}

TEST(HidSearch, TheFirstPresentInterfaceWithBothIdsIsKept) {
  struct Candidate {
    const char* path;
    unsigned vid, pid;
    const char* interfaceExtra;
    const char* deviceExtra;
  };
  struct Case {
    const char* name;
    std::vector<Candidate> candidates;
    const char* kept;  // the path the report goes to, or null
  };
  // Covers a vendor mismatch before the match, two matches, a match whose open fails with error 5
  // and is skipped, and single-id matches that never count.
  const Case cases[] = {
      {"match after another vendor", {{"\\\\?\\hid#a", 0x1234, kPid, "", ""}, {"\\\\?\\hid#b", kVid, kPid, "", ""}},
       "\\\\?\\hid#b"},
      {"two matches: the lower index", {{"\\\\?\\hid#a", kVid, kPid, "", ""}, {"\\\\?\\hid#b", kVid, kPid, "", ""}},
       "\\\\?\\hid#a"},
      {"unopenable match skipped",
       {{"\\\\?\\hid#a", kVid, kPid, "", "error 5"}, {"\\\\?\\hid#b", kVid, kPid, "", ""}},
       "\\\\?\\hid#b"},
      {"vendor matches, product does not; and the reverse",
       {{"\\\\?\\hid#a", kVid, 0x0102, "", ""}, {"\\\\?\\hid#b", 0x5665, kPid, "", ""}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HidRun run;
    for (const auto& d : c.candidates) {
      run.Interface(d.path, d.interfaceExtra);
      run.Device(d.path, d.vid, d.pid, d.deviceExtra);
    }
    // One send, report id 4 with data 1, shows which path was kept.
    auto out = run.Run(L"4 1");
    if (c.kept) {
      // A match gives S_OK for the search and the send, and exactly one report, written to the
      // kept path.
      EXPECT_EQ((Lines{"find=0x00000000", "send=0x00000000", "kept=1"}), out);
      auto reports = run.fake().Calls("HidD_SetOutputReport");
      ASSERT_EQ(1u, reports.size());
      // Converted to a wide string and back, so it is compared in the form the journal records.
      EXPECT_EQ(support::Utf8(support::FromUtf8(c.kept)), reports[0]["path"]);
    } else {
      EXPECT_EQ((Lines{"find=0x80004005", "send=0x80004003", "kept=0"}), out);
      EXPECT_TRUE(run.fake().Calls("HidD_SetOutputReport").empty());
    }
    // Every handle that was opened was closed again.
    size_t opened = 0;
    // Only opens that succeeded need a close; a failed open returned no handle to close.
    for (auto& e : run.fake().Calls("CreateFileW")) opened += e["result"] == "ok";
    EXPECT_EQ(opened, run.fake().Calls("CloseHandle").size());
  }
}

TEST(HidSearch, AttributesThatCannotBeReadSkipTheInterface) {
  HidRun run;
  run.Interface("\\\\?\\hid#a");
  // 22116 and 257 are kVid and kPid in decimal (0x5664, 0x0101), so only the failed attribute read
  // keeps #a from being kept.
  run.fake().Line("device \\\\?\\hid#a").Line("hid \\\\?\\hid#a 22116 257 attributes-fail");
  run.Interface("\\\\?\\hid#b");
  run.Device("\\\\?\\hid#b", kVid, kPid);
  EXPECT_EQ((Lines{"find=0x00000000", "kept=1"}), run.Run());
  auto attrs = run.fake().Calls("HidD_GetAttributes");
  // Both interfaces had their attributes read, so the failure moved the search on to #b instead of
  // ending it.
  ASSERT_EQ(2u, attrs.size());
  EXPECT_EQ("12", attrs[0]["size"]);
  // Each device was opened with no access asked for, shared for reading and writing.
  for (auto& e : run.fake().Calls("CreateFileW")) {
    EXPECT_EQ("0x0", e["access"]);
    EXPECT_EQ("0x3", e["share"]);
    EXPECT_EQ("3", e["disposition"]);
    EXPECT_EQ("0x0", e["flags"]);
  }
  // The detail was asked for its size first, then filled with the fixed part's size set.
  auto details = run.fake().Calls("SetupDiGetDeviceInterfaceDetailW");
  // Four detail calls: a size query and a fill for each of the two interfaces.
  ASSERT_EQ(4u, details.size());
  EXPECT_EQ("null", details[0]["detail"]);
  EXPECT_EQ("8", details[1]["cbSize"]);
  // The fill's buffer size equals the size the query reported, so the block is exactly as large as
  // asked for.
  EXPECT_EQ(details[0]["requiredValue"], details[1]["detailSize"]);
}

TEST(HidSearch, FailuresOfTheListAndOfTheDetail) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    Lines messages;
    size_t fills;  // detail calls with a buffer
  };
  const std::string iface = std::string("interface ") + kHidClass + " \\\\?\\hid#a";
  // The first case fails the list itself, so no GUID line is logged and no list is released; the
  // others fail the detail of the only interface.
  const Case cases[] = {
      {"no list",
       {std::string("classdevs ") + kHidClass + " fail"},
       {"TRC ENTER FindHidDevice", "ERR Error Code: 0x80004005",
        "INF hDevInfo[0xffffffff] g_pDeviceInterfaceDetailData[0x0] hFile[0x0]", "TRC LEAVE FindHidDevice"},
       0},
      {"detail cannot be filled",
       {iface + " detail-fail"},
       {"TRC ENTER FindHidDevice", "INF HID Device GUID : 4d1e55b2-f16f-11cf-88cb001111000030",
        "INF SetupDiGetDeviceInterfaceDetail failed!!", "TRC LEAVE FindHidDevice"},
       1},
      // A size answer too small for the record's header is never allocated and filled.
      {"size too small for the header",
       {iface + " size 2"},
       {"TRC ENTER FindHidDevice", "INF HID Device GUID : 4d1e55b2-f16f-11cf-88cb001111000030",
        "INF SetupDiGetDeviceInterfaceDetail failed!!", "TRC LEAVE FindHidDevice"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HidRun run;
    run.fake().Set(c.script);
    EXPECT_EQ((Lines{"find=0x80004005", "send=0x80004003", "kept=0"}), run.Run(L"4 1"));
    Lines messages = run.Messages();
    // Only the leading lines are compared, as many as the case lists; later lines, such as the
    // send's, are not checked.
    messages.resize(std::min(messages.size(), c.messages.size()));
    EXPECT_EQ(c.messages, messages);
    size_t fills = 0;
    // A size query passes no buffer; only calls with a buffer set count as fills.
    for (auto& e : run.fake().Calls("SetupDiGetDeviceInterfaceDetailW")) fills += e["detail"] == "set";
    EXPECT_EQ(c.fills, fills);
    // The list is released once whenever it was made, even when the detail failed; a failed list
    // has nothing to release.
    EXPECT_EQ(c.script[0].rfind("classdevs", 0) == 0 ? 0u : 1u,
              run.fake().Calls("SetupDiDestroyDeviceInfoList").size());
    EXPECT_TRUE(run.fake().Calls("CreateFileW").empty());
  }
}

TEST(HidSearch, ItsLinesNameTheLineWhereFindHidDeviceCallsTheSearch) {
  const auto folders = support::SourceFolders(KBD_SOURCE_DIR, {L"common/device"});
  const std::string iface = std::string("interface ") + kHidClass + " \\\\?\\hid#b";
  // A failed list, a failed detail and a match, which together give the five lines checked at the
  // end.
  const std::vector<std::string> scripts[] = {
      {std::string("classdevs ") + kHidClass + " fail"},
      {iface + " detail-fail"},
      {iface, "device \\\\?\\hid#b", "hid \\\\?\\hid#b 0x5664 0x0101"},
  };
  std::set<std::string> searchLines;
  for (const auto& script : scripts) {
    SCOPED_TRACE(script[0]);
    HidRun run;
    run.fake().Set(script);
    run.Run(L"4 1");
    for (const support::LogLine& l : run.Log()) {
      bool search = l.function == "FindHidDevice";
      // FindHidDevice's lines must point at the source line calling
      // device::SearchButtonHidDevice(, since the search writes as its caller; any other line must
      // point at a line containing LOG_.
      EXPECT_TRUE(support::WrittenAt(folders, l, search ? "device::SearchButtonHidDevice(" : "LOG_"));
      if (search) searchLines.insert(support::LevelMessage(l));
    }
  }
  // The list failure gives the error line, the detail failure the failed-detail line, both
  // interface runs the GUID line, and all three the enter and leave lines.
  for (const char* line : {"TRC ENTER FindHidDevice", "ERR Error Code: 0x80004005",
                           "INF HID Device GUID : 4d1e55b2-f16f-11cf-88cb001111000030",
                           "INF SetupDiGetDeviceInterfaceDetail failed!!", "TRC LEAVE FindHidDevice"}) {
    EXPECT_TRUE(searchLines.count(line)) << line;
  }
}

TEST(HidSend, ReportBytesGoOutUnchangedThroughAFreshOpen) {
  struct Case {
    const wchar_t* binary;
    const char* openedText;
  };
  const Case cases[] = {{KBD_BIN_hidprobe_deskhop, "CreateFile End"},
                        {KBD_BIN_hidprobe_webbutton, "CreateFile successful"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openedText);
    HidRun run(c.binary);
    run.Interface("\\\\?\\hid#b");
    run.Device("\\\\?\\hid#b", kVid, kPid);
    // Pairs 4 1 and 255 0 make two sends; each report is the id byte, then the data byte, two
    // bytes long.
    EXPECT_EQ((Lines{"find=0x00000000", "send=0x00000000", "send=0x00000000", "kept=1"}), run.Run(L"4 1 255 0"));
    auto reports = run.fake().Calls("HidD_SetOutputReport");
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("0401", reports[0]["report"]);
    EXPECT_EQ("2", reports[0]["length"]);
    // 255 and 0 go out as ff00: the bytes pass as given.
    EXPECT_EQ("ff00", reports[1]["report"]);
    // One open for the search, one per send; each closed.
    EXPECT_EQ(3u, run.fake().Calls("CreateFileW").size());
    EXPECT_EQ(3u, run.fake().Calls("CloseHandle").size());
    // A send opens the device as the search does: no access asked for, shared for reading and writing.
    for (auto& e : run.fake().Calls("CreateFileW")) {
      EXPECT_EQ("0x0", e["access"]);
      EXPECT_EQ("0x3", e["share"]);
      EXPECT_EQ("0", e["security"]);
      EXPECT_EQ("3", e["disposition"]);
      EXPECT_EQ("0x0", e["flags"]);
      EXPECT_EQ("0", e["template"]);
    }
    Lines messages = run.Messages();
    // The last eight lines are the two sends, four each; this takes the first send's four, from
    // eight to four lines before the end.
    Lines send(messages.end() - 8, messages.end() - 4);
    EXPECT_EQ((Lines{"TRC ENTER CallHIDDriver", std::string("INF ") + c.openedText, "INF HidD_SetOutputReport",
                     "TRC LEAVE CallHIDDriver"}),
              send);
  }
}

TEST(HidSend, WithNoKeptDeviceNothingIsOpened) {
  HidRun run;
  EXPECT_EQ((Lines{"find=0x80004005", "send=0x80004003", "kept=0"}), run.Run(L"4 1"));
  Lines messages = run.Messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ((Lines{"TRC ENTER CallHIDDriver", "ERR Error Code: 0x80004003", "TRC LEAVE CallHIDDriver"}),
            Lines(messages.end() - 3, messages.end()));
  // With no kept path the send returns E_POINTER before opening anything, so no handle is made or
  // closed.
  EXPECT_TRUE(run.fake().Calls("CreateFileW").empty());
  EXPECT_TRUE(run.fake().Calls("CloseHandle").empty());
}

TEST(HidSearch, TheClosingLineShowsTheKeptBlockAndTheLastDeviceHandle) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::string closing;  // '*' stands for the kept block's address
  };
  const std::string a = "\\\\?\\hid#a";
  const std::string b = "\\\\?\\hid#b";
  auto iface = [](const std::string& path) { return std::string("interface ") + kHidClass + " " + path; };
  // hDevInfo is 0 in every case, as the list was made and released before the closing line; hFile
  // shows the last open's handle: its failed value when that open failed, 0 once an open handle
  // was closed.
  const Case cases[] = {
      {"no interface", {}, "INF hDevInfo[0x0] g_pDeviceInterfaceDetailData[0x0] hFile[0x0]"},
      {"the last open failed: its failed handle",
       {iface(a), "device " + a + " error 5"},
       "INF hDevInfo[0x0] g_pDeviceInterfaceDetailData[0x0] hFile[0xffffffff]"},
      {"a failed open, then one closed again",
       {iface(a), "device " + a + " error 5", iface(b), "device " + b, "hid " + b + " 0x1234 0x0101"},
       "INF hDevInfo[0x0] g_pDeviceInterfaceDetailData[0x0] hFile[0x0]"},
      {"a match after a failed open",
       {iface(a), "device " + a + " error 5", iface(b), "device " + b, "hid " + b + " 0x5664 0x0101"},
       "INF hDevInfo[0x0] g_pDeviceInterfaceDetailData[0x*] hFile[0x0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HidRun run;
    run.fake().Set(c.script);
    run.Run();
    Lines messages = run.Messages();
    ASSERT_GE(messages.size(), 2u);
    std::string closing = messages[messages.size() - 2];
    size_t star = c.closing.find('*');
    if (star == std::string::npos) {
      EXPECT_EQ(c.closing, closing);
    } else {
      // A heap address: hexadecimal digits, not zero.
      EXPECT_EQ(c.closing.substr(0, star), closing.substr(0, star));
      size_t end = closing.find(']', star);
      ASSERT_NE(std::string::npos, end) << closing;
      std::string address = closing.substr(star, end - star);
      EXPECT_EQ(std::string::npos, address.find_first_not_of("0123456789abcdef")) << closing;
      EXPECT_NE(std::string::npos, address.find_first_not_of("0")) << closing;
      EXPECT_EQ(c.closing.substr(star + 1), closing.substr(end));
    }
  }
}

TEST(HidSend, RefusedReportAndRemovedDevice) {
  {
    HidRun run;
    run.Interface("\\\\?\\hid#b");
    run.Device("\\\\?\\hid#b", kVid, kPid);
    // The script makes the report call fail for #b, so the send returns E_FAIL after a successful
    // open.
    run.fake().Line("report \\\\?\\hid#b fail");
    EXPECT_EQ((Lines{"find=0x00000000", "send=0x80004005", "kept=1"}), run.Run(L"4 1"));
    Lines messages = run.Messages();
    Lines tail(messages.end() - 3, messages.end());
    EXPECT_EQ((Lines{"INF HidD_SetOutputReport", "ERR Error Code: 0x80004005", "TRC LEAVE CallHIDDriver"}), tail);
    // Two closes: the search's handle and the send's, closed even though the report failed.
    EXPECT_EQ(2u, run.fake().Calls("CloseHandle").size());
  }
  {
    // Gone between the search and the send.
    HidRun run;
    run.Interface("\\\\?\\hid#b");
    // 'opens 1' lets the path open once, for the search, so the send's open fails as if the device
    // were gone.
    run.Device("\\\\?\\hid#b", kVid, kPid, "opens 1");
    EXPECT_EQ((Lines{"find=0x00000000", "send=0x80004003", "kept=1"}), run.Run(L"4 1"));
    EXPECT_TRUE(run.fake().Calls("HidD_SetOutputReport").empty());
    Lines messages = run.Messages();
    Lines tail(messages.end() - 2, messages.end());
    EXPECT_EQ((Lines{"ERR Error Code: 0x80004003", "TRC LEAVE CallHIDDriver"}), tail);
  }
}

TEST(HidSearch, RealCallsFindNoButtonDeviceUnderWine) {
  support::TempDir dir;
  std::wstring exe = dir.Copy(KBD_BIN_hidprobe_real, L"probe.exe");
  // Runs the probe built on the real calls, with no script or log settings; under Wine it finds no
  // button device.
  auto r = support::RunProcess({exe, L"probe.exe 4 1", dir.path()});
  EXPECT_EQ(0u, r.exitCode);
  // The raw output is compared, so the line ends are CRLF: printf writes \n and the text-mode
  // stream turns it into \r\n.
  EXPECT_EQ("find=0x80004005\r\nsend=0x80004003\r\nkept=0\r\n", r.out);
}
