// Registration of FnStatusHub.dll, its type library and version resource, and
// creating FunStatus through COM.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubFixture.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Registry.h"

using namespace hubtest;

namespace {

// These are the registry spellings of the ids that registration writes. ScriptKeys builds its key
// paths from them, and ExpectKey compares their values without regard to case.
const wchar_t kFunStatusClsid[] = L"{EF6B485E-ABBD-4A25-AD6E-83F771B8CEE8}";
const wchar_t kCompRegClsid[] = L"{AD68B98D-122A-47E9-8F5B-51C1AFF97DAA}";
const wchar_t kAppId[] = L"{A3F7AD48-8B05-4E62-9B25-5903DA16D8CC}";
const wchar_t kLibId[] = L"{075BE122-FFAD-464F-8F84-07221CA0F13E}";
const wchar_t kInterfaceId[] = L"{4738273A-ED5D-4F25-BBE9-DEDC2344F813}";
// The type library's key and the interface's key lie outside ScriptKeys, so ClearRegistration and
// ExpectNothingRegistered handle them by name.
const std::wstring kTypeLibKey = std::wstring(L"TypeLib\\") + kLibId;
// What registering the type library writes for the dual interface.
const std::wstring kInterfaceKey = std::wstring(L"Interface\\") + kInterfaceId;

// One key of the scripts as registration must leave it: its default value
// ("" when it has none), its named values and its sub-keys, exactly.
struct ExpectedKey {
  std::wstring path;
  std::wstring defaultValue;
  // Holds named values only; the default value is kept in defaultValue, and ExpectKey adds it
  // under the empty name.
  std::map<std::wstring, std::wstring> values;
  // Compared as a set, so the order in which sub-keys are enumerated does not matter.
  std::set<std::wstring> subKeys;
};

// Takes the string by value and lowers each character with towlower, for comparisons that ignore
// case.
std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

// Returns sixteen keys. The first five, under AppID and CompReg's class, are what KeysOf counts as
// step 101, and the other eleven as step 102. Both InprocServer32 keys expect the path of the DLL
// under test, and an empty defaultValue means the key must have no default value at all.
std::vector<ExpectedKey> ScriptKeys() {
  const std::wstring dll = HubDllPath();
  const std::wstring clsid = std::wstring(L"CLSID\\") + kFunStatusClsid;
  const std::wstring compReg = std::wstring(L"CLSID\\") + kCompRegClsid;
  return {
      {std::wstring(L"AppID\\") + kAppId, L"FnStatusHub", {}, {}},
      {L"AppID\\FnStatusHub.DLL", L"", {{L"AppID", kAppId}}, {}},
      {compReg, L"CompReg Class", {}, {L"InprocServer32", L"TypeLib"}},
      {compReg + L"\\InprocServer32", dll, {{L"ThreadingModel", L"Apartment"}}, {}},
      {compReg + L"\\TypeLib", kLibId, {}, {}},
      {L"FnStatusHub.FunStatus.1", L"FunStatus Class", {}, {L"CLSID"}},
      {L"FnStatusHub.FunStatus.1\\CLSID", kFunStatusClsid, {}, {}},
      {L"FnStatusHub.FunStatus", L"FunStatus Class", {}, {L"CLSID", L"CurVer"}},
      {L"FnStatusHub.FunStatus\\CLSID", kFunStatusClsid, {}, {}},
      {L"FnStatusHub.FunStatus\\CurVer", L"FnStatusHub.FunStatus.1", {}, {}},
      {clsid,
       L"FunStatus Class",
       {},
       {L"ProgID", L"VersionIndependentProgID", L"Programmable", L"InprocServer32", L"TypeLib"}},
      {clsid + L"\\ProgID", L"FnStatusHub.FunStatus.1", {}, {}},
      {clsid + L"\\VersionIndependentProgID", L"FnStatusHub.FunStatus", {}, {}},
      {clsid + L"\\Programmable", L"", {}, {}},
      {clsid + L"\\InprocServer32", dll, {{L"ThreadingModel", L"Apartment"}}, {}},
      {clsid + L"\\TypeLib", kLibId, {}, {}},
  };
}

void ExpectKey(const ExpectedKey& k) {
  SCOPED_TRACE(support::Utf8(k.path));
  // A missing key stops only this call; the caller's loop goes on to the next key.
  ASSERT_TRUE(support::KeyExists(HKEY_CLASSES_ROOT, k.path));
  std::map<std::wstring, std::wstring> values;
  for (const std::wstring& name : support::ValueNames(HKEY_CLASSES_ROOT, k.path)) {
    SCOPED_TRACE(support::Utf8(name));
    // Read raw: a string is stored with exactly one terminating NUL, which its size counts.
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    ASSERT_TRUE(support::ReadValue(HKEY_CLASSES_ROOT, k.path, name, &type, &data));
    // Every value the scripts write is a plain string, so any other value type fails here.
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    ASSERT_EQ(0u, data.size() % sizeof(wchar_t));
    // Example: Apartment, 9 characters, must take 20 bytes: 18 for the letters and 2 for the
    // single NUL that is popped next.
    std::wstring v(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(L'\0', v.back());
    v.pop_back();
    EXPECT_EQ(std::wstring::npos, v.find(L'\0')) << "a NUL inside or a second one at the end";
    EXPECT_EQ((v.size() + 1) * sizeof(wchar_t), data.size());
    values[name] = v;
  }
  std::map<std::wstring, std::wstring> expected = k.values;
  // The default value is listed under the empty name and left out when none is expected, so an
  // unexpected default fails the comparison.
  if (!k.defaultValue.empty()) expected[L""] = k.defaultValue;
  // Paths compare without regard to case.
  for (auto& [name, v] : values) v = Lower(v);
  for (auto& [name, v] : expected) v = Lower(v);
  EXPECT_EQ(expected, values);
  auto sub = support::SubKeys(HKEY_CLASSES_ROOT, k.path);
  // The key must have exactly these sub-keys; an extra one fails the comparison.
  EXPECT_EQ(k.subKeys, std::set<std::wstring>(sub.begin(), sub.end()));
}

// Nothing of an earlier registration, so that what registration writes is seen alone.
void ClearRegistration() {
  // Deletes each key with everything below it, including keys that unregistering keeps because
  // they hold foreign sub-keys.
  for (const ExpectedKey& k : ScriptKeys()) support::DeleteKeyTree(HKEY_CLASSES_ROOT, k.path);
  support::DeleteKeyTree(HKEY_CLASSES_ROOT, kTypeLibKey);
  support::DeleteKeyTree(HKEY_CLASSES_ROOT, kInterfaceKey);
}

// Nothing of the registration is left but the kept keys.
void ExpectNothingRegistered() {
  // The shared roots AppID and CLSID must survive unregistering; only the hub's own keys below
  // them go.
  EXPECT_TRUE(support::KeyExists(HKEY_CLASSES_ROOT, L"AppID"));
  EXPECT_TRUE(support::KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
  for (const ExpectedKey& k : ScriptKeys()) {
    EXPECT_FALSE(support::KeyExists(HKEY_CLASSES_ROOT, k.path)) << support::Utf8(k.path);
  }
  EXPECT_FALSE(support::KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
  EXPECT_FALSE(support::KeyExists(HKEY_CLASSES_ROOT, kInterfaceKey));
}

// The keys that one step of registration writes.
std::vector<std::wstring> KeysOf(int script) {
  std::vector<std::wstring> keys;
  for (const ExpectedKey& k : ScriptKeys()) {
    bool first = k.path.rfind(L"AppID\\", 0) == 0 || k.path.find(kCompRegClsid) != std::wstring::npos;
    // Any number other than 101 selects the second group.
    if (first == (script == 101)) keys.push_back(k.path);
  }
  return keys;
}

// A thread locale that is not the system's, set by the caller of the exports.
const LCID kCallersLocale = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);

// Calls an export with the caller's own thread locale; the locale must be the
// same afterwards.
HRESULT CallWithLocale(const char* name) {
  // The first check proves the locale took effect, so the check after the call can only fail
  // because the export changed it.
  EXPECT_TRUE(SetThreadLocale(kCallersLocale));
  EXPECT_EQ(kCallersLocale, GetThreadLocale());
  HRESULT hr = CallHubExport(name);
  EXPECT_EQ(kCallersLocale, GetThreadLocale()) << name << " answered " << Hex(hr);
  return hr;
}

class HubRegistration : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    // Unregistering with nothing there must answer S_OK, and ClearRegistration then removes what
    // unregistering keeps, so each test starts from an empty registration.
    ASSERT_EQ(S_OK, CallHubExport("DllUnregisterServer"));
    ClearRegistration();
  }
};

TEST_F(HubRegistration, RegisterWritesExactlyTheKeysOfBothScriptsAndTheTypeLibrary) {
  ASSERT_EQ(S_OK, CallHubExport("DllRegisterServer"));
  // Each of the sixteen keys must hold exactly its values and sub-keys, nothing more.
  for (const ExpectedKey& k : ScriptKeys()) ExpectKey(k);
  std::wstring win64;
  // The type library's path sits under version 1.0, locale 0 and the win64 platform key, and must
  // name this DLL.
  ASSERT_TRUE(support::ReadString(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + kLibId + L"\\1.0\\0\\win64", L"",
                                  &win64));
  EXPECT_EQ(Lower(HubDllPath()), Lower(win64));
  // Its help folder is the DLL's folder.
  std::wstring helpDir;
  ASSERT_TRUE(support::ReadString(HKEY_CLASSES_ROOT, kTypeLibKey + L"\\1.0\\HELPDIR", L"", &helpDir));
  // Example: a DLL at C:\x\FnStatusHub.dll gives the help folder C:\x, which is the path up to its
  // last backslash.
  EXPECT_EQ(Lower(HubDllPath().substr(0, HubDllPath().rfind(L'\\'))), Lower(helpDir));
  std::wstring name;
  // The version key's default value is the library's help string.
  ASSERT_TRUE(support::ReadString(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + kLibId + L"\\1.0", L"", &name));
  EXPECT_EQ(L"FnStatusHub 1.0 Type Library", name);
}

TEST_F(HubRegistration, UnregisterRemovesEverythingButTheKeptKeys) {
  ASSERT_EQ(S_OK, CallHubExport("DllRegisterServer"));
  // Something else's key below a plain key of the scripts keeps that key.
  support::RegistrySandbox foreign(HKEY_CLASSES_ROOT, L"FnStatusHub.FunStatus\\Foreign");
  ASSERT_TRUE(foreign.CreateKey());
  // Such a key loses the named values that the script lists.
  support::RegistrySandbox foreignAppId(HKEY_CLASSES_ROOT, L"AppID\\FnStatusHub.DLL\\Foreign");
  ASSERT_TRUE(foreignAppId.CreateKey());
  // Unregistering must still answer S_OK although two keys cannot go away.
  ASSERT_EQ(S_OK, CallHubExport("DllUnregisterServer"));

  EXPECT_TRUE(support::KeyExists(HKEY_CLASSES_ROOT, L"AppID"));
  EXPECT_TRUE(support::KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
  for (const ExpectedKey& k : ScriptKeys()) {
    // These two keys keep their foreign sub-keys, so they are checked separately below.
    if (k.path == L"FnStatusHub.FunStatus" || k.path == L"AppID\\FnStatusHub.DLL") continue;
    EXPECT_FALSE(support::KeyExists(HKEY_CLASSES_ROOT, k.path)) << support::Utf8(k.path);
  }
  auto left = support::SubKeys(HKEY_CLASSES_ROOT, L"FnStatusHub.FunStatus");
  EXPECT_EQ(std::vector<std::wstring>{L"Foreign"}, left);
  EXPECT_EQ(std::vector<std::wstring>{L"Foreign"}, support::SubKeys(HKEY_CLASSES_ROOT, L"AppID\\FnStatusHub.DLL"));
  // The AppID value is gone even though its key stays.
  EXPECT_EQ(std::vector<std::wstring>{}, support::ValueNames(HKEY_CLASSES_ROOT, L"AppID\\FnStatusHub.DLL"));
  EXPECT_FALSE(support::KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + kLibId));
  // Unregistering left these two keys because of the foreign sub-keys, so they are removed here.
  support::DeleteKeyTree(HKEY_CLASSES_ROOT, L"FnStatusHub.FunStatus");
  support::DeleteKeyTree(HKEY_CLASSES_ROOT, L"AppID\\FnStatusHub.DLL");
}

TEST_F(HubRegistration, RegisteringAgainReplacesTheMarkedKeysWithAllBelowThem) {
  ASSERT_EQ(S_OK, CallHubExport("DllRegisterServer"));
  const std::wstring clsid = std::wstring(L"CLSID\\") + kFunStatusClsid;
  const std::wstring compReg = std::wstring(L"CLSID\\") + kCompRegClsid;
  // The sandbox names the one added key that survives registering again.
  support::RegistrySandbox extra(HKEY_CLASSES_ROOT, L"FnStatusHub.FunStatus.1\\Extra");
  struct Added {
    std::wstring key;
    // True only where the key above is written again without first being replaced.
    bool survives;
  } added[] = {
      {clsid + L"\\Extra", false},
      {clsid + L"\\Programmable\\Extra", false},
      {compReg + L"\\InprocServer32\\Extra", false},
      {L"FnStatusHub.FunStatus.1\\Extra", true},  // a plain key is only written again
  };
  for (const Added& a : added) {
    HKEY k = nullptr;
    // RegCreateKeyExW also makes Programmable\Extra below the existing Programmable key. Each
    // added key gets a stray DWORD value as well.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, a.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &k, nullptr));
    DWORD v = 7;
    RegSetValueExW(k, L"Stray", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v);
    RegCloseKey(k);
  }
  // Registering again deletes each replaced key with all below it before writing it anew, so three
  // of the four added keys vanish.
  ASSERT_EQ(S_OK, CallHubExport("DllRegisterServer"));
  for (const Added& a : added) {
    EXPECT_EQ(a.survives, support::KeyExists(HKEY_CLASSES_ROOT, a.key)) << support::Utf8(a.key);
  }
  // The class key's sub-keys are again the five of the script, with no Extra among them.
  ExpectKey({clsid,
             L"FunStatus Class",
             {},
             {L"ProgID", L"VersionIndependentProgID", L"Programmable", L"InprocServer32", L"TypeLib"}});
}

TEST_F(HubRegistration, UnregisterAfterSomeKeysAreGoneAnswersOkAndRemovesAllTheRest) {
  const std::wstring clsid = std::wstring(L"CLSID\\") + kFunStatusClsid;
  const std::wstring compReg = std::wstring(L"CLSID\\") + kCompRegClsid;
  const std::wstring appId = std::wstring(L"AppID\\") + kAppId;
  struct Gone {
    std::wstring key;
    std::wstring value;  // empty: the key with all below it
  };
  struct Case {
    const char* name;
    std::vector<Gone> gone;
  } cases[] = {
      {"a ProgID", {{L"FnStatusHub.FunStatus.1"}}},
      {"a ProgID's sub-key", {{L"FnStatusHub.FunStatus\\CurVer"}}},
      {"the class's server key", {{clsid + L"\\InprocServer32"}}},
      {"a replaced key below the class", {{clsid + L"\\Programmable"}}},
      {"the class key", {{clsid}}},
      {"the class's threading model", {{clsid + L"\\InprocServer32", L"ThreadingModel"}}},
      {"the AppID entry", {{appId}}},
      {"the DLL's AppID key", {{L"AppID\\FnStatusHub.DLL"}}},
      {"the DLL's AppID value", {{L"AppID\\FnStatusHub.DLL", L"AppID"}}},
      {"CompReg's class key", {{compReg}}},
      {"the type library's registration", {{kTypeLibKey}}},
      {"the type library's path", {{kTypeLibKey + L"\\1.0\\0"}}},
      {"the interface's registration", {{kInterfaceKey}}},
      {"the type library and its interface", {{kTypeLibKey}, {kInterfaceKey}}},
      {"some of each step",
       {{L"FnStatusHub.FunStatus"}, {clsid + L"\\TypeLib"}, {kTypeLibKey}, {appId}, {compReg + L"\\InprocServer32"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case registers from nothing, because the unregistering at the end of the previous case
    // leaves nothing behind.
    ASSERT_EQ(S_OK, CallHubExport("DllRegisterServer"));
    for (const Gone& g : c.gone) {
      if (g.value.empty()) {
        // DeleteKeyTree must succeed and the key must really be gone before unregistering runs.
        ASSERT_TRUE(support::DeleteKeyTree(HKEY_CLASSES_ROOT, g.key));
        ASSERT_FALSE(support::KeyExists(HKEY_CLASSES_ROOT, g.key));
      } else {
        HKEY key = nullptr;
        // Only the named value goes; the key and its sub-keys stay.
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, g.key.c_str(), 0, KEY_SET_VALUE, &key));
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, g.value.c_str()));
        RegCloseKey(key);
      }
    }
    // Whatever is missing, unregistering answers S_OK, removes all the rest and leaves the
    // caller's locale alone.
    EXPECT_EQ(S_OK, CallWithLocale("DllUnregisterServer"));
    ExpectNothingRegistered();
  }
  // With nothing left at all.
  EXPECT_EQ(S_OK, CallWithLocale("DllUnregisterServer"));
  ExpectNothingRegistered();
}

TEST_F(HubRegistration, BothLeaveTheCallersThreadLocaleAsItWas) {
  EXPECT_EQ(S_OK, CallWithLocale("DllRegisterServer"));
  EXPECT_EQ(S_OK, CallWithLocale("DllRegisterServer"));  // over a registration
  EXPECT_EQ(S_OK, CallWithLocale("DllUnregisterServer"));
  // One unregister undoes both registrations.
  ExpectNothingRegistered();
}

// A step that fails: its HRESULT is the answer, what the steps before it did
// stays, the steps after it are not run, and nothing is logged. The failures
// are staged with keys that this user may not write or not open at all.
TEST_F(HubRegistration, FirstFailingStepIsTheAnswerAndTheStepsAfterItAreNotRun) {
  // This is the answer expected whenever a registry step meets a key it may not write or open.
  const HRESULT kDenied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  const std::wstring clsid = std::wstring(L"CLSID\\") + kFunStatusClsid;
  const std::wstring compReg = std::wstring(L"CLSID\\") + kCompRegClsid;
  const std::wstring appId = std::wstring(L"AppID\\") + kAppId;
  // In SDDL this is a protected DACL granting key read to everyone, so the key can be opened for
  // reading but not written.
  const wchar_t kReadOnly[] = L"D:P(A;;KR;;;WD)";
  // In SDDL this is a protected DACL with no entries, so the key cannot be opened at all.
  const wchar_t kNoAccess[] = L"D:P";
  // For the two type-library cases, the expected HRESULT is whatever the platform's own call
  // returns under the same staging.
  enum class Expected { Denied, TypeLibRegistration, TypeLibUnregistration };
  struct Case {
    const char* name;
    bool registering;
    std::wstring key;  // made before registering, or left by the registration
    const wchar_t* access;
    Expected hr;
    // Afterwards: keys exactly as registration writes them, keys that exist, and keys that do not.
    std::vector<std::wstring> whole;
    std::vector<std::wstring> present;
    std::vector<std::wstring> absent;
  };
  // Takes the first list by value and appends the second, so nested joins build one list.
  auto join = [](std::vector<std::wstring> a, const std::vector<std::wstring>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::wstring> typeLib = {kTypeLibKey, kInterfaceKey};
  const std::vector<std::wstring> compRegKeys = {compReg, compReg + L"\\InprocServer32", compReg + L"\\TypeLib"};
  // The cases show the order of the steps. Registering runs step 101, then 102, then the type
  // library; unregistering runs 102, then the type library, then 101. Example: when the type
  // library cannot be unregistered, every key of 101 is whole, the type library keys are present
  // and all of 102 is absent.
  const Case cases[] = {
      {"registering, script 101 cannot write its second key", true, L"AppID\\FnStatusHub.DLL", kReadOnly,
       Expected::Denied, {appId}, {}, join(compRegKeys, join(KeysOf(102), typeLib))},
      {"registering, script 102 cannot write its second key", true, L"FnStatusHub.FunStatus", kReadOnly,
       Expected::Denied, join(KeysOf(101), {L"FnStatusHub.FunStatus.1", L"FnStatusHub.FunStatus.1\\CLSID"}), {},
       join({clsid}, typeLib)},
      {"registering, the type library cannot be registered", true, kTypeLibKey + L"\\1.0", kReadOnly,
       Expected::TypeLibRegistration, join(KeysOf(101), KeysOf(102)), {}, {}},
      {"unregistering, script 102 cannot open a key", false, L"FnStatusHub.FunStatus\\CurVer", kNoAccess,
       Expected::Denied, KeysOf(101), join({L"FnStatusHub.FunStatus", clsid}, typeLib), {L"FnStatusHub.FunStatus.1"}},
      {"unregistering, the type library cannot be unregistered", false, kTypeLibKey + L"\\1.0", kReadOnly,
       Expected::TypeLibUnregistration, KeysOf(101), typeLib, KeysOf(102)},
      {"unregistering, script 101 cannot open a key", false, L"AppID\\FnStatusHub.DLL", kNoAccess,
       Expected::Denied, compRegKeys, {}, join({appId}, join(KeysOf(102), typeLib))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from nothing, since an earlier case may have left keys written.
    ASSERT_EQ(S_OK, CallHubExport("DllUnregisterServer"));
    ClearRegistration();
    if (c.registering) {
      HKEY made = nullptr;
      // When registering, the key is made beforehand so that its access can be restricted before
      // the hub tries to write it.
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, c.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                               &made, nullptr));
      RegCloseKey(made);
    } else {
      // When unregistering, a full registration supplies the key whose access is then restricted.
      ASSERT_EQ(S_OK, CallHubExport("DllRegisterServer"));
    }
    HRESULT hr = S_OK;
    HRESULT expected = kDenied;
    {
      // Everything that must run under the staged access sits inside this block.
      support::KeyAccessList access(HKEY_CLASSES_ROOT, c.key, c.access);
      ASSERT_TRUE(access.applied());
      HKEY probe = nullptr;
      // Proves that the staging took effect for this user before the hub is called.
      ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_CLASSES_ROOT, c.key.c_str(), 0, KEY_READ | KEY_WRITE, &probe));
      // The platform's own answer for the type library, under the same staging.
      ComPtr<ITypeLib> lib;
      // REGKIND_NONE loads the library from the DLL without registering it, to feed the platform's
      // own register and unregister calls.
      ASSERT_EQ(S_OK, LoadTypeLibEx(HubDllPath().c_str(), REGKIND_NONE, lib.put()));
      if (c.hr == Expected::TypeLibRegistration) {
        std::wstring path = HubDllPath();
        expected = RegisterTypeLib(lib.get(), path.data(), nullptr);
      } else if (c.hr == Expected::TypeLibUnregistration) {
        expected = UnRegisterTypeLib(LIBID_FnStatusHubLib, 1, 0, 0, SYS_WIN64);
      }
      // If the platform's call succeeded, the staging would not make the type-library step fail,
      // and the case would prove nothing.
      ASSERT_TRUE(FAILED(expected)) << Hex(expected);
      // Deleting the log first lets Log() show only what this call writes.
      DeleteFileW(LogPath().c_str());
      hr = CallWithLocale(c.registering ? "DllRegisterServer" : "DllUnregisterServer");
    }
    // Compared as hex text, so a mismatch prints readable codes.
    EXPECT_EQ(Hex(expected), Hex(hr));
    EXPECT_EQ(std::vector<std::string>{}, Log()) << "the failure is not logged";
    for (const ExpectedKey& k : ScriptKeys()) {
      // Only keys listed as whole are checked value by value; ExpectKey also requires their exact
      // sub-keys.
      if (std::find(c.whole.begin(), c.whole.end(), k.path) != c.whole.end()) ExpectKey(k);
    }
    for (const std::wstring& key : c.present) {
      EXPECT_TRUE(support::KeyExists(HKEY_CLASSES_ROOT, key)) << "kept: " << support::Utf8(key);
    }
    for (const std::wstring& key : c.absent) {
      EXPECT_FALSE(support::KeyExists(HKEY_CLASSES_ROOT, key)) << "not written or removed: " << support::Utf8(key);
    }
  }
}

TEST_F(HubRegistration, Regsvr32RegistersAndUnregistersTheServer) {
  const std::wstring dll = support::QuoteArg(HubDllPath());
  // /s keeps regsvr32 silent so no message box waits for a click; exit code 0 means the export
  // succeeded.
  auto reg = support::RunProcess({L"", L"regsvr32.exe /s " + dll});
  ASSERT_TRUE(reg.started);
  EXPECT_EQ(0u, reg.exitCode);
  for (const ExpectedKey& k : ScriptKeys()) ExpectKey(k);

  auto unreg = support::RunProcess({L"", L"regsvr32.exe /s /u " + dll});
  ASSERT_TRUE(unreg.started);
  EXPECT_EQ(0u, unreg.exitCode);
  for (const ExpectedKey& k : ScriptKeys()) EXPECT_FALSE(support::KeyExists(HKEY_CLASSES_ROOT, k.path));
  // Nothing left to remove is no failure.
  auto again = support::RunProcess({L"", L"regsvr32.exe /s /u " + dll});
  ASSERT_TRUE(again.started);
  EXPECT_EQ(0u, again.exitCode);
}

TEST_F(HubRegistration, CompRegIsRegisteredWithThisDllButNotServed) {
  ASSERT_EQ(S_OK, CallHubExport("DllRegisterServer"));
  std::wstring server;
  // CompReg's server key names this DLL, just as FunStatus's does.
  ASSERT_TRUE(support::ReadString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kCompRegClsid + L"\\InprocServer32",
                                  L"", &server));
  EXPECT_EQ(Lower(HubDllPath()), Lower(server));

  HMODULE hHub = LoadLibraryW(HubDllPath().c_str());
  ASSERT_NE(nullptr, hHub);
  auto pfn = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
      reinterpret_cast<void*>(GetProcAddress(hHub, "DllGetClassObject")));
  ASSERT_NE(nullptr, pfn);
  // pv is seeded with a non-null value to prove that the refusal clears the out pointer.
  void* pv = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, pfn(CLSID_CompReg, IID_IClassFactory, &pv));
  EXPECT_EQ(nullptr, pv);
  FreeLibrary(hHub);

  ComPtr<IUnknown> unknown;
  // Creation through COM is refused too, with the same code.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
            CoCreateInstance(CLSID_CompReg, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.put_void()));
}

// The type library, read back as a late-bound caller sees it.
class HubTypeLibrary : public HubTest {};

struct ExpectedMethod {
  MEMBERID id;
  std::vector<std::wstring> names;  // the method, then its parameters
  // There is one direction per parameter, so this has one entry fewer than names. Example:
  // GetFxStatus has five names and four directions.
  std::vector<USHORT> directions;
  std::wstring help;
};

std::wstring Doc(ITypeInfo* info, MEMBERID id) {
  BSTR name = nullptr;
  BSTR help = nullptr;
  EXPECT_EQ(S_OK, info->GetDocumentation(id, &name, &help, nullptr, nullptr));
  // A missing help string comes back as null and is turned into empty text, which methods 4 and 5
  // expect.
  std::wstring text = help != nullptr ? help : L"";
  SysFreeString(name);
  SysFreeString(help);
  return text;
}

std::wstring RefName(ITypeInfo* info, HREFTYPE ref) {
  ComPtr<ITypeInfo> refInfo;
  // On failure the returned name is empty, which also fails the caller's comparison.
  EXPECT_EQ(S_OK, info->GetRefTypeInfo(ref, refInfo.put()));
  if (!refInfo) return L"";
  BSTR name = nullptr;
  refInfo->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  std::wstring text = name != nullptr ? name : L"";
  SysFreeString(name);
  return text;
}

TEST_F(HubTypeLibrary, LibraryInterfaceRecordAndClassesAreDescribedAsRegistered) {
  ComPtr<ITypeLib> lib;
  // Reads the library through its registration, for version 1.0 and locale 0.
  ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_FnStatusHubLib, 1, 0, 0, lib.put()));
  TLIBATTR* libAttr = nullptr;
  ASSERT_EQ(S_OK, lib->GetLibAttr(&libAttr));
  EXPECT_TRUE(IsEqualGUID(LIBID_FnStatusHubLib, libAttr->guid));
  EXPECT_EQ(1, libAttr->wMajorVerNum);
  EXPECT_EQ(0, libAttr->wMinorVerNum);
  EXPECT_EQ(0u, libAttr->lcid);
  EXPECT_EQ(SYS_WIN64, libAttr->syskind);
  lib->ReleaseTLibAttr(libAttr);
  BSTR libName = nullptr;
  BSTR libHelp = nullptr;
  // -1 asks for the library's own name and help string rather than a member's.
  ASSERT_EQ(S_OK, lib->GetDocumentation(-1, &libName, &libHelp, nullptr, nullptr));
  EXPECT_STREQ(L"FnStatusHubLib", libName);
  EXPECT_STREQ(L"FnStatusHub 1.0 Type Library", libHelp);
  SysFreeString(libName);
  SysFreeString(libHelp);

  // The dual interface: its dispatch side and its table of functions.
  ComPtr<ITypeInfo> dispatch;
  // For a dual interface this id yields the dispatch side; the vtable side is reached through the
  // -1 reference below.
  ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(IID_IFunStatus, dispatch.put()));
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(S_OK, dispatch->GetTypeAttr(&attr));
  EXPECT_EQ(TKIND_DISPATCH, attr->typekind);
  const WORD dualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE;
  EXPECT_EQ(dualFlags, attr->wTypeFlags & dualFlags);
  dispatch->ReleaseTypeAttr(attr);
  EXPECT_EQ(L"IFunStatus Interface", Doc(dispatch.get(), MEMBERID_NIL));

  HREFTYPE vtableRef = 0;
  // On a dual interface's dispatch side, implemented type -1 is its vtable interface.
  ASSERT_EQ(S_OK, dispatch->GetRefTypeOfImplType(-1, &vtableRef));
  ComPtr<ITypeInfo> vtable;
  ASSERT_EQ(S_OK, dispatch->GetRefTypeInfo(vtableRef, vtable.put()));
  ASSERT_EQ(S_OK, vtable->GetTypeAttr(&attr));
  EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
  const WORD vtableFlags = dualFlags | TYPEFLAG_FOLEAUTOMATION;
  EXPECT_EQ(vtableFlags, attr->wTypeFlags & vtableFlags);
  // The interface has five functions of its own and one implemented type, the base IDispatch
  // checked next.
  EXPECT_EQ(5, attr->cFuncs);
  EXPECT_EQ(1, attr->cImplTypes);
  dispatch->ReleaseTypeAttr(attr);
  HREFTYPE baseRef = 0;
  ASSERT_EQ(S_OK, vtable->GetRefTypeOfImplType(0, &baseRef));
  EXPECT_EQ(L"IDispatch", RefName(vtable.get(), baseRef));

  const USHORT in = PARAMFLAG_FIN;
  const USHORT out = PARAMFLAG_FOUT;
  const ExpectedMethod methods[] = {
      {1, {L"GetFunNum", L"plFunNum"}, {out}, L"method GetFunNum"},
      {2, {L"GetFunctions", L"pItem", L"lNum"}, {USHORT(in | out), in}, L"method GetFunctions"},
      {3, {L"GetFxStatus", L"lFxStatus", L"lLenth", L"lIndex", L"lResult"}, {USHORT(in | out), in, in, out},
       L"method GetFxStatus"},
      {4, {L"GetCurrentPowerPlanName", L"pbstrCurrentPowerPlanName"}, {out}, L""},
      {5, {L"SetFunToastShowReg", L"lIndex", L"lShowToast"}, {in, in}, L""},
  };
  // Function index i is expected to describe methods[i].
  for (UINT i = 0; i < 5; ++i) {
    const ExpectedMethod& m = methods[i];
    SCOPED_TRACE(support::Utf8(m.names[0]));
    FUNCDESC* func = nullptr;
    ASSERT_EQ(S_OK, vtable->GetFuncDesc(i, &func));
    EXPECT_EQ(m.id, func->memid);
    EXPECT_EQ(FUNC_PUREVIRTUAL, func->funckind);
    // IUnknown's three slots and IDispatch's four come first. Example: on 64-bit, the first method
    // (i 0) sits at 7 * 8 = 56 bytes.
    EXPECT_EQ(static_cast<SHORT>((7 + i) * sizeof(void*)), func->oVft);  // after IDispatch's seven
    ASSERT_EQ(m.directions.size(), static_cast<size_t>(func->cParams));
    for (size_t p = 0; p < m.directions.size(); ++p) {
      // Only the in and out bits are compared; other parameter flags are masked away.
      EXPECT_EQ(m.directions[p], func->lprgelemdescParam[p].paramdesc.wParamFlags & (in | out)) << p;
    }
    // The record parameters are pointers to FxStatus.
    if (m.id == 2 || m.id == 3) {
      const TYPEDESC& t = func->lprgelemdescParam[0].tdesc;
      ASSERT_EQ(VT_PTR, t.vt);
      ASSERT_EQ(VT_USERDEFINED, t.lptdesc->vt);
      EXPECT_EQ(L"FxStatus", RefName(vtable.get(), t.lptdesc->hreftype));
    }
    BSTR names[8] = {};
    UINT count = 0;
    // Reads up to eight names: the method's name followed by its parameters' names.
    ASSERT_EQ(S_OK, vtable->GetNames(m.id, names, 8, &count));
    std::vector<std::wstring> got;
    for (UINT n = 0; n < count; ++n) {
      got.emplace_back(names[n]);
      SysFreeString(names[n]);
    }
    EXPECT_EQ(m.names, got);
    EXPECT_EQ(m.help, Doc(vtable.get(), m.id));
    vtable->ReleaseFuncDesc(func);
  }

  // The record, and the two classes.
  std::map<std::wstring, ComPtr<ITypeInfo>> byName;
  // Indexes every type of the library by name, so the record and the classes are found whatever
  // their order.
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, lib->GetTypeInfo(i, info.put()));
    BSTR name = nullptr;
    info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    byName[name] = std::move(info);
    SysFreeString(name);
  }
  ASSERT_TRUE(byName.count(L"FxStatus"));
  ITypeInfo* record = byName[L"FxStatus"].get();
  ASSERT_EQ(S_OK, record->GetTypeAttr(&attr));
  EXPECT_EQ(TKIND_RECORD, attr->typekind);
  // Four 4-byte integers make 16 bytes.
  EXPECT_EQ(16u, attr->cbSizeInstance);
  EXPECT_EQ(4, attr->cVars);
  record->ReleaseTypeAttr(attr);
  const wchar_t* const fields[] = {L"funcId", L"res1", L"res2", L"showToast"};
  for (UINT i = 0; i < 4; ++i) {
    VARDESC* var = nullptr;
    ASSERT_EQ(S_OK, record->GetVarDesc(i, &var));
    EXPECT_EQ(VT_I4, var->elemdescVar.tdesc.vt);
    // Field i sits at 4 * i bytes: 0, 4, 8 and 12.
    EXPECT_EQ(static_cast<ULONG>(4 * i), var->oInst);
    BSTR name = nullptr;
    UINT n = 0;
    record->GetNames(var->memid, &name, 1, &n);
    EXPECT_STREQ(fields[i], name);
    SysFreeString(name);
    record->ReleaseVarDesc(var);
  }

  struct ExpectedClass {
    const wchar_t* name;
    CLSID clsid;
    const wchar_t* help;
    const wchar_t* defaultInterface;
    IID iid;
    const wchar_t* interfaceHelp;
  } classes[] = {
      {L"FunStatus", CLSID_FunStatus, L"FunStatus Class", L"IFunStatus", IID_IFunStatus, L"IFunStatus Interface"},
      {L"CompReg", CLSID_CompReg, L"ComponentRegistrar Class", L"IComponentRegistrar", IID_IComponentRegistrar,
       L"IComponentRegistrar Interface"},
  };
  for (const ExpectedClass& c : classes) {
    SCOPED_TRACE(support::Utf8(c.name));
    ASSERT_TRUE(byName.count(c.name));
    ITypeInfo* coclass = byName[c.name].get();
    ASSERT_EQ(S_OK, coclass->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_COCLASS, attr->typekind);
    EXPECT_TRUE(IsEqualGUID(c.clsid, attr->guid));
    // Each class must be creatable.
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    EXPECT_EQ(1, attr->cImplTypes);
    coclass->ReleaseTypeAttr(attr);
    EXPECT_EQ(c.help, Doc(coclass, MEMBERID_NIL));
    INT implFlags = 0;
    ASSERT_EQ(S_OK, coclass->GetImplTypeFlags(0, &implFlags));
    // The single implemented interface must be the default one.
    EXPECT_TRUE(implFlags & IMPLTYPEFLAG_FDEFAULT);
    HREFTYPE ref = 0;
    ASSERT_EQ(S_OK, coclass->GetRefTypeOfImplType(0, &ref));
    ComPtr<ITypeInfo> iface;
    ASSERT_EQ(S_OK, coclass->GetRefTypeInfo(ref, iface.put()));
    ASSERT_EQ(S_OK, iface->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(c.iid, attr->guid));
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    iface->ReleaseTypeAttr(attr);
    EXPECT_EQ(c.defaultInterface, RefName(coclass, ref));
    EXPECT_EQ(c.interfaceHelp, Doc(iface.get(), MEMBERID_NIL));
  }
}

TEST(HubResources, VersionIs1002AndTheProjectNameIsString100) {
  const std::wstring dll = HubDllPath();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(dll.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len));
  // The high word of each half is the first number of its pair, so these read as version 1.0.0.2.
  EXPECT_EQ(0x00010000u, info->dwFileVersionMS);
  EXPECT_EQ(0x00000002u, info->dwFileVersionLS);

  // Loaded as a data file, for its resources only.
  HMODULE hHub = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, hHub);
  wchar_t text[64] = {};
  // String id 100 holds the project name.
  EXPECT_GT(LoadStringW(hHub, 100, text, 64), 0);
  EXPECT_STREQ(L"FnStatusHub", text);
  FreeLibrary(hHub);
}

// Creating FunStatus, plainly and aggregated.
class HubCreation : public HubTest {
 protected:
  void SetUp() override {
    // One feature, seven toast flags all zero and the PadKey plug-in, so a created object reports
    // one feature.
    HubTest::SetUp();
    SetFuncList(L"Touchpad");
    SetToasts({0, 0, 0, 0, 0, 0, 0});
    AddPlugin(L"PadKey.dll");
  }
};

TEST_F(HubCreation, ByClassIdAndByBothProgIdsWithItsThreeInterfaces) {
  for (const wchar_t* progId : {L"FnStatusHub.FunStatus", L"FnStatusHub.FunStatus.1"}) {
    CLSID clsid = {};
    // Both the versioned and the version-independent ProgID must resolve to the same class id.
    EXPECT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_FunStatus, clsid)) << support::Utf8(progId);
    ComPtr<IFunStatus> status;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFunStatus, status.put_void()));
    LONG count = -1;
    EXPECT_EQ(S_OK, status->GetFunNum(&count));
    EXPECT_EQ(1, count);
  }

  ComPtr<IUnknown> unknown;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FunStatus, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.put_void()));
  ComPtr<IFunStatus> status;
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IFunStatus, status.put_void()));
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IDispatch, dispatch.put_void()));
  ComPtr<IUnknown> fromStatus;
  ComPtr<IUnknown> fromDispatch;
  ASSERT_EQ(S_OK, status->QueryInterface(IID_IUnknown, fromStatus.put_void()));
  ASSERT_EQ(S_OK, dispatch->QueryInterface(IID_IUnknown, fromDispatch.put_void()));
  // Each interface must answer with the same IUnknown pointer, as COM identity requires.
  EXPECT_EQ(unknown.get(), fromStatus.get());
  EXPECT_EQ(unknown.get(), fromDispatch.get());
  for (const IID* iid : {&IID_IClassFactory, &IID_ISupportErrorInfo, &IID_IComponentRegistrar, &IID_IPersist}) {
    // pv is seeded with a non-null value to prove that the refusal clears it.
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, unknown->QueryInterface(*iid, &pv));
    EXPECT_EQ(nullptr, pv);
  }
}

// An outer object that counts what its inner object delegates to it.
class Outer : public IUnknown {
 public:
  // Answers IUnknown itself and hands every other id to the inner object's own unknown, which then
  // answers with a delegating interface.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner != nullptr ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
  // Only counts: the object lives on the stack and is never deleted.
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
  // Starts at 1 for the stack's own reference, so a balanced test ends at 1.
  long refs = 1;
  // Filled by the aggregated creation with the inner object's own, non-delegating unknown.
  IUnknown* inner = nullptr;
};

TEST_F(HubCreation, AggregatedOnlyForItsOwnUnknownAndItsInterfacesDelegate) {
  Outer outer;
  ComPtr<IFunStatus> refused;
  // Aggregation is allowed only when IUnknown is asked for, so asking for IFunStatus with an outer
  // object is refused.
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            CoCreateInstance(CLSID_FunStatus, &outer, CLSCTX_INPROC_SERVER, IID_IFunStatus, refused.put_void()));
  EXPECT_EQ(0u, TraceCount("PadKey attach"));  // refused before construction

  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FunStatus, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&outer.inner)));
  // Creation leaves the outer object's count as it found it.
  EXPECT_EQ(1, outer.refs);
  EXPECT_TRUE(IsLoaded(L"PadKey.dll"));
  IFunStatus* status = nullptr;
  ASSERT_EQ(S_OK, outer.QueryInterface(IID_IFunStatus, reinterpret_cast<void**>(&status)));
  // The inner object hands out IFunStatus and adds the reference to the outer object, raising its
  // count from 1 to 2.
  EXPECT_EQ(2, outer.refs);
  IUnknown* identity = nullptr;
  ASSERT_EQ(S_OK, status->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  // The interface's IUnknown is the outer object, not the inner one.
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
  identity->Release();
  LONG count = -1;
  EXPECT_EQ(S_OK, status->GetFunNum(&count));
  EXPECT_EQ(1, count);
  status->Release();
  // Releasing status delegates too, bringing the count back to 1.
  EXPECT_EQ(1, outer.refs);

  // The inner unknown's release ends the inner object, and with it the plug-in that object loaded.
  EXPECT_EQ(0u, outer.inner->Release());
  outer.inner = nullptr;
  EXPECT_FALSE(IsLoaded(L"PadKey.dll"));
}

TEST_F(HubCreation, RequestForAnotherInterfaceReleasesTheNewObjectAndItsPlugins) {
  ComPtr<IUnknown> none;
  // The object is built, loading PadKey, before the interface request fails.
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_FunStatus, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist, none.put_void()));
  EXPECT_FALSE(none);
  EXPECT_EQ(1u, TraceCount("PadKey attach"));
  // One attach and one detach: the failed request still released the new object and its plug-in.
  EXPECT_EQ(1u, TraceCount("PadKey detach"));
  EXPECT_FALSE(IsLoaded(L"PadKey.dll"));
}

TEST_F(HubCreation, CanUnloadNowOnlyWithoutObjectsHeldFactoriesAndServerLocks) {
  ComPtr<IFunStatus> status = MustCreate();
  // The hub is already loaded by the creation above, so its handle is found without loading it
  // again.
  HMODULE hHub = GetModuleHandleW(HubDllPath().c_str());
  ASSERT_NE(nullptr, hHub);
  auto canUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(hHub, "DllCanUnloadNow")));
  ASSERT_NE(nullptr, canUnloadNow);
  EXPECT_EQ(S_FALSE, canUnloadNow());
  ComPtr<IFunStatus> second = MustCreate();
  status.reset();
  // One live object is enough to keep the DLL.
  EXPECT_EQ(S_FALSE, canUnloadNow());
  second.reset();
  EXPECT_EQ(S_OK, canUnloadNow());

  // Each step is checked where a lock counted the wrong way would bring the
  // count to exactly 0.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_FunStatus, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   factory.put_void()));
  // A held factory alone keeps the DLL.
  EXPECT_EQ(S_FALSE, canUnloadNow());
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  EXPECT_EQ(S_FALSE, canUnloadNow()) << "the factory held and a server lock";
  factory.reset();
  // Example: no object, no factory and one server lock still answer S_FALSE.
  EXPECT_EQ(S_FALSE, canUnloadNow());
  ComPtr<IFunStatus> locked = MustCreate();
  EXPECT_EQ(S_FALSE, canUnloadNow()) << "a server lock and a live object";
  locked.reset();
  EXPECT_EQ(S_FALSE, canUnloadNow());
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_FunStatus, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   factory.put_void()));
  // The lock is dropped through a newly obtained factory, which is still held, so the answer stays
  // S_FALSE until that factory is released.
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));
  EXPECT_EQ(S_FALSE, canUnloadNow());
  factory.reset();
  // With no objects, no factory and no lock left, the DLL may unload.
  EXPECT_EQ(S_OK, canUnloadNow());
}

}  // namespace
