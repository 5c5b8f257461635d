/*
 * Runs the FnStatusHub under test as a COM in-process server and controls the fake hotkey plug-ins
 * it loads. SetUp starts COM, removes leftover scripts, trace, plug-in folder and log, writes the
 * log settings and registers the hub. TearDown undoes the COM start and the registration. Tests
 * steer the fakes through FAKEKEY_* environment variables of this process, which also receives the
 * fakes' loads because IsLoaded and the trace read them here. Tests read the hub's answers through
 * Create, Records and FuncIds, and its behaviour through the trace and log files.
 */
#include "HubFixture.h"

#include <cstdio>

#include "support/Files.h"
#include "support/LogLines.h"

namespace hubtest {

namespace {

// The setting names that ClearScripts removes for every plug-in file; Script can set any of them.
const wchar_t* const kSettings[] = {L"INIT", L"DISPLAY", L"ITEM", L"ITEMRC", L"TEXT"};

// Cuts at the last dot, so "PadKey.dll" gives "PadKey" and "a.b.dll" gives "a.b"; a name without a
// dot is returned whole.
std::wstring BaseOf(const std::wstring& file) {
  size_t dot = file.rfind(L'.');
  return dot == std::wstring::npos ? file : file.substr(0, dot);
}

// Garbage has no binary because AddPlugin writes a text file for it instead of copying; it falls
// through to the empty path.
std::wstring FakeBinary(Fake kind) {
  switch (kind) {
    case Fake::Full: return support::HostPath(KBD_BIN_fake_hotkey_full);
    case Fake::NoText: return support::HostPath(KBD_BIN_fake_hotkey_notext);
    case Fake::NoCurrent: return support::HostPath(KBD_BIN_fake_hotkey_nocurrent);
    case Fake::NoDisplay: return support::HostPath(KBD_BIN_fake_hotkey_nodisplay);
    case Fake::Garbage: break;
  }
  return L"";
}

}  // namespace

std::wstring HubDllPath() { return support::HostPath(KBD_BIN_FnStatusHub); }

HRESULT CallHubExport(const char* name) {
  // The hub is loaded by its build path on every call, so register and unregister act on the same
  // DLL that the tests create through COM.
  HMODULE hHub = LoadLibraryW(HubDllPath().c_str());
  // A failed load is reported as the Win32 error wrapped in an HRESULT rather than as a crash on a
  // null module.
  if (hHub == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  auto pfn = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(hHub, name)));
  // An export the DLL lacks gives E_NOTIMPL; the library is freed whatever the call returned.
  HRESULT hr = pfn != nullptr ? pfn() : E_NOTIMPL;
  FreeLibrary(hHub);
  return hr;
}

std::string Hex(HRESULT hr) {
  char text[16];
  // The HRESULT is cast to unsigned first, so a failure code prints as eight hex digits rather
  // than with a sign; "0x" plus eight digits and the terminator fit in 16 chars.
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(hr));
  return text;
}

void HubTest::SetUp() {
  // COM must start before comStarted_ is set, so that TearDown only balances an initialisation
  // that succeeded; a failed ASSERT here ends SetUp early.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  comStarted_ = true;
  // Scripts and the trace are reset and FAKEKEY_TRACE is set before any plug-in can load, so every
  // fake writes to the trace file of this run.
  ClearScripts();
  ClearTrace();
  SetEnvironmentVariableW(L"FAKEKEY_TRACE", TracePath().c_str());
  support::DeleteTree(support::ThisExeDir() + L"Hotkey");
  DeleteFileW(LogPath().c_str());
  // The log settings file must exist before registration and creation so that the hub's log lands
  // in LogPath.
  ASSERT_TRUE(support::WriteLogSettings(support::ThisExeDir() + L"DbgLog.ini", LogPath(), 3));
  ASSERT_EQ(S_OK, CallHubExport("DllRegisterServer"));
}

void HubTest::TearDown() {
  // The unregister result is ignored because a test may already have unregistered the server.
  if (comStarted_) CoUninitialize();
  // A test may have unregistered the server itself already.
  CallHubExport("DllUnregisterServer");
  support::DeleteTree(support::ThisExeDir() + L"Hotkey");
}

void HubTest::SetFuncList(const std::wstring& text) { ASSERT_TRUE(glint_.SetString(L"UserSetting", L"FuncList", text)); }

void HubTest::SetToasts(const std::array<long long, 7>& values) {
  static const wchar_t* const kNames[] = {L"ToastNotifyAll",  L"ToastTouchPad",   L"ToastPowerPlan",
                                          L"ToastWireless",   L"ToastKBB",        L"ToastNumOverlay",
                                          L"ToastCursorOverlay"};
  // The Config key is created even when every value is negative, so a test can have the key
  // without any switch.
  ASSERT_TRUE(glint_.CreateKey(L"Config"));
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] >= 0) {
      ASSERT_TRUE(glint_.SetDword(L"Config", kNames[i], static_cast<DWORD>(values[i])));
    }
  }
}

void HubTest::MakeNotAllInOne() { ASSERT_TRUE(battery_.CreateKey()); }

std::wstring HubTest::HotkeyPath(const std::wstring& file) const {
  return support::ThisExeDir() + L"Hotkey\\" + file;
}

void HubTest::AddPlugin(const std::wstring& file, Fake kind) {
  // The folder may already exist; the result is ignored and only the file write or copy is
  // checked.
  CreateDirectoryW((support::ThisExeDir() + L"Hotkey").c_str(), nullptr);
  if (kind == Fake::Garbage) {
    ASSERT_TRUE(support::WriteFileBytes(HotkeyPath(file), "not a library\r\n"));
  } else {
    // FALSE lets the copy overwrite a plug-in placed earlier in the same test.
    ASSERT_TRUE(CopyFileW(FakeBinary(kind).c_str(), HotkeyPath(file).c_str(), FALSE)) << support::Utf8(file);
  }
}

void HubTest::AddAllPlugins() {
  for (const wchar_t* file : kPluginFiles) AddPlugin(file);
  // The power plan is given item 2, a state its table keeps; the state-table test shows that 0 is
  // refused.
  Script(L"PlanKey.dll", L"ITEM", L"2");
}

void HubTest::Script(const std::wstring& file, const std::wstring& what, const std::wstring& value) {
  std::wstring name = L"FAKEKEY_" + BaseOf(file) + L"_" + what;
  // Passing nullptr deletes the variable, e.g. ("PadKey.dll", "ITEM", "") removes
  // FAKEKEY_PadKey_ITEM.
  SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
}

void HubTest::ClearScripts() {
  for (const wchar_t* file : kPluginFiles) {
    // Six files by five settings gives 30 variables removed.
    for (const wchar_t* what : kSettings) Script(file, what, L"");
  }
}

bool HubTest::IsLoaded(const std::wstring& file) const { return GetModuleHandleW(HotkeyPath(file).c_str()) != nullptr; }

std::wstring HubTest::TracePath() { return support::ThisExeDir() + L"fake_trace.txt"; }

void HubTest::ClearTrace() { DeleteFileW(TracePath().c_str()); }

std::vector<std::string> HubTest::Trace() const { return support::ReadLogLines(TracePath()); }

size_t HubTest::TraceCount(const std::string& line) const {
  size_t n = 0;
  // Counts only whole-line matches; a line that merely contains `line` is not counted.
  for (const std::string& l : Trace()) n += l == line ? 1 : 0;
  return n;
}

HRESULT HubTest::Create(IFunStatus** ppStatus) {
  return CoCreateInstance(CLSID_FunStatus, nullptr, CLSCTX_INPROC_SERVER, IID_IFunStatus,
                          reinterpret_cast<void**>(ppStatus));
}

ComPtr<IFunStatus> HubTest::MustCreate() {
  ComPtr<IFunStatus> status;
  HRESULT hr = Create(status.put());
  // EXPECT rather than ASSERT, so a failed creation returns an empty pointer and lets the caller
  // go on; the code is shown in hex.
  EXPECT_EQ(S_OK, hr) << Hex(hr);
  return status;
}

std::vector<FxStatus> HubTest::Records(IFunStatus* pStatus) {
  // Starting at -1 makes a GetFunNum that leaves the count unset yield no records; with zero or
  // less, GetFunctions is never called.
  LONG count = -1;
  EXPECT_EQ(S_OK, pStatus->GetFunNum(&count));
  if (count <= 0) return {};
  // Each record is prefilled with -1, so a field that GetFunctions leaves unset stands out in a
  // comparison.
  std::vector<FxStatus> records(static_cast<size_t>(count), FxStatus{-1, -1, -1, -1});
  EXPECT_EQ(S_OK, pStatus->GetFunctions(records.data(), count));
  return records;
}

std::vector<long> HubTest::FuncIds(IFunStatus* pStatus) {
  std::vector<long> ids;
  for (const FxStatus& r : Records(pStatus)) ids.push_back(r.funcId);
  return ids;
}

std::wstring HubTest::LogPath() const { return support::ThisExeDir() + L"hub_log.txt"; }

std::vector<std::string> HubTest::Log() const { return support::ReadLogLines(LogPath()); }

}  // namespace hubtest
