// Hotkey plug-ins that throw C++ exceptions, in construction and in method
// calls, made in the object's own apartment and from the multithreaded
// apartment through COM: no exception leaves the hub, a method call fails as
// one to a server that faults, and every object, plug-in and lock goes. The
// exceptions are GCC's and those of the platform's own compiler, which raises
// them as structured exceptions; other structured exceptions still end the
// process.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubFixture.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/LogLines.h"

using namespace hubtest;

namespace {

const std::vector<long> kAllIds = {1001, 1028, 1021, 1006, 1011, 1016};
const FxStatus kUntouched = {-0x5A5A5A5B, -0x5A5A5A5B, -0x5A5A5A5B, -0x5A5A5A5B};

bool Same(const FxStatus& a, const FxStatus& b) {
  return a.funcId == b.funcId && a.res1 == b.res1 && a.res2 == b.res2 && a.showToast == b.showToast;
}

std::string BaseOf(const wchar_t* file) {
  std::string name = support::Utf8(file);
  return name.substr(0, name.find('.'));
}

// Runs `body` on a thread of the multithreaded apartment and waits for it
// with a limit, so that a call that never returns fails the test. The
// calling thread's apartment serves calls to its objects meanwhile.
bool InMultithreadedApartment(const std::function<void()>& body) {
  UniqueHandle thread(CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
        (*static_cast<const std::function<void()>*>(p))();
        CoUninitialize();
        return 0;
      },
      const_cast<std::function<void()>*>(&body), 0, nullptr));
  if (!thread) return false;
  HANDLE handles[] = {thread.get()};
  DWORD index = 0;
  if (CoWaitForMultipleHandles(0, 30000, 1, handles, &index) != S_OK) return false;
  DWORD code = 1;
  return GetExitCodeThread(thread.get(), &code) && code == 0;
}

// An interface of this apartment's object, as another apartment gets it: a proxy.
template <class T>
ComPtr<T> Unmarshal(IStream* stream) {
  ComPtr<T> proxy;
  CoGetInterfaceAndReleaseStream(stream, __uuidof(T), proxy.put_void());
  return proxy;
}

// The kept features' ids, read one record a call: the most that crosses apartments.
std::vector<long> IdsOneByOne(IFunStatus* status) {
  std::vector<long> ids;
  LONG count = 0;
  if (FAILED(status->GetFunNum(&count))) return ids;
  for (LONG i = 0; i < count; ++i) {
    FxStatus record = kUntouched;
    LONG result = 0;
    status->GetFxStatus(&record, 4, i, &result);
    ids.push_back(record.funcId);
  }
  return ids;
}

class HubPluginThrows : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    AddAllPlugins();
    SetFuncList(kAllTokens);
    SetToasts({0, 0, 0, 0, 0, 0, 0});
  }

  // The hub's DllCanUnloadNow as this process has it loaded; S_OK once it has gone.
  static HRESULT CanUnloadNow() {
    HMODULE hub = GetModuleHandleW(HubDllPath().c_str());
    if (hub == nullptr) return S_OK;
    auto pfn = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(hub, "DllCanUnloadNow")));
    return pfn != nullptr ? pfn() : E_NOTIMPL;
  }
  void ExpectNoPluginLoaded() {
    for (const wchar_t* file : kPluginFiles) EXPECT_FALSE(IsLoaded(file)) << support::Utf8(file);
  }
  // In this apartment the library goes once COM is asked to free what it may.
  void ExpectTheHubGoes() {
    EXPECT_EQ(S_OK, CanUnloadNow());
    CoFreeUnusedLibraries();
    EXPECT_EQ(nullptr, GetModuleHandleW(HubDllPath().c_str()));
  }
  // The trace of a throw by the plug-in of this base name: the platform's
  // compiler's frame unwound before the hub went on, then its object
  // destroyed once, on the stack where it was thrown, where the throw
  // information names a destructor.
  void ExpectThrowTraced(const std::string& base, const wchar_t* thrown, size_t throws = 1) {
    const std::wstring kind = thrown;
    const bool structured = kind.rfind(L"!cxx", 0) == 0;
    EXPECT_EQ(structured ? throws : 0, TraceCount(base + " unwound"));
    EXPECT_EQ(kind == L"!cxx" ? throws : 0, TraceCount(base + " destroyed intact"));
    EXPECT_EQ(0u, TraceCount(base + " destroyed overwritten"));
    if (kind != L"!cxx") return;
    std::vector<std::string> trace = Trace();
    auto unwound = std::find(trace.begin(), trace.end(), base + " unwound");
    EXPECT_LT(unwound, std::find(trace.begin(), trace.end(), base + " destroyed intact"));
  }
  bool HasErrorLine(const std::string& function, HRESULT hr) {
    for (const support::LogLine& l : support::ParseLogLines(Log())) {
      if (l.level == "ERR" && l.function == function && l.message == "Error Code: 0x" + Hex(hr).substr(2)) return true;
    }
    return false;
  }
};

// What a plug-in throws: a standard exception, or anything else, as GCC
// throws it; a C++ exception as the platform's compiler raises it, whose
// throw information names a destructor, names none, or is missing, or which
// names a destructor but no object.
const wchar_t* const kThrown[] = {L"!", L"!int", L"!cxx", L"!cxx-nodtor", L"!cxx-noinfo", L"!cxx-noobject"};

// Each step of construction that asks a plug-in, and the feature of that plug-in.
struct Step {
  const char* name;
  const wchar_t* file;
  const wchar_t* what;
  long funcId;
};
const Step kConstructionSteps[] = {
    {"InitializeHotkeyDll", L"PadKey.dll", L"INIT", 1001},
    {"GetDisplayItemInfo", L"LightKey.dll", L"DISPLAY", 1021},
    {"GetCurrentItem, the first read", L"CursorKey.dll", L"ITEMRC", 1016},
    {"GetCustomItemText, the first read", L"PlanKey.dll", L"TEXT", 1028},
};

std::vector<long> AllBut(long funcId) {
  std::vector<long> ids = kAllIds;
  ids.erase(std::find(ids.begin(), ids.end(), funcId));
  return ids;
}

TEST_F(HubPluginThrows, InConstructionTheItemIsNotKeptAndItsLibraryGoes) {
  for (const Step& step : kConstructionSteps) {
    for (const wchar_t* thrown : kThrown) {
      SCOPED_TRACE(std::string(step.name) + ", thrown " + support::Utf8(thrown));
      ClearScripts();
      Script(L"PlanKey.dll", L"ITEM", L"2");
      Script(step.file, step.what, thrown);
      ClearTrace();
      {
        ComPtr<IFunStatus> status = MustCreate();
        ASSERT_TRUE(status);
        EXPECT_EQ(AllBut(step.funcId), FuncIds(status.get()));
        EXPECT_FALSE(IsLoaded(step.file));
        EXPECT_EQ(1u, TraceCount(BaseOf(step.file) + " detach"));
        ExpectThrowTraced(BaseOf(step.file), thrown);
        EXPECT_EQ(S_FALSE, CanUnloadNow());
      }
      ExpectNoPluginLoaded();
      ExpectTheHubGoes();
    }
  }
}

// Made by a caller in the multithreaded apartment: through this apartment's
// class factory, and through COM, which makes it in an apartment of its own.
TEST_F(HubPluginThrows, InConstructionForAnotherApartmentTheItemIsNotKeptAndItsLibraryGoes) {
  // GCC's exception at the probe, the platform compiler's at the first read.
  const struct {
    const wchar_t* thrown;
    const Step& step;
  } cases[] = {{L"!", kConstructionSteps[0]}, {L"!cxx", kConstructionSteps[3]}};
  auto script = [&](const wchar_t* thrown, const Step& step) {
    ClearScripts();
    Script(L"PlanKey.dll", L"ITEM", L"2");
    Script(step.file, step.what, thrown);
    ClearTrace();
  };
  for (const auto& [thrown, step] : cases) {
    SCOPED_TRACE("through the factory's proxy, thrown " + support::Utf8(thrown));
    script(thrown, step);
    {
      ComPtr<IClassFactory> factory;
      ASSERT_EQ(S_OK, CoGetClassObject(CLSID_FunStatus, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                       factory.put_void()));
      IStream* stream = nullptr;
      ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, factory.get(), &stream));
      HRESULT created = E_FAIL;
      std::vector<long> ids;
      ASSERT_TRUE(InMultithreadedApartment([&] {
        ComPtr<IClassFactory> remote = Unmarshal<IClassFactory>(stream);
        ComPtr<IFunStatus> status;
        created = remote ? remote->CreateInstance(nullptr, IID_IFunStatus, status.put_void()) : E_UNEXPECTED;
        if (SUCCEEDED(created)) ids = IdsOneByOne(status.get());
      })) << "creation through the factory's proxy did not return";
      EXPECT_EQ(S_OK, created) << Hex(created);
      EXPECT_EQ(AllBut(step.funcId), ids);
      EXPECT_FALSE(IsLoaded(step.file));
      ExpectThrowTraced(BaseOf(step.file), thrown);
    }
    ExpectNoPluginLoaded();
    ExpectTheHubGoes();
  }

  for (const auto& [thrown, step] : cases) {
    SCOPED_TRACE("through COM, thrown " + support::Utf8(thrown));
    script(thrown, step);
    HRESULT created = E_FAIL;
    std::vector<long> ids;
    ASSERT_TRUE(InMultithreadedApartment([&] {
      ComPtr<IFunStatus> status;
      created = Create(status.put());
      if (SUCCEEDED(created)) ids = IdsOneByOne(status.get());
    })) << "creation through COM did not return";
    EXPECT_EQ(S_OK, created) << Hex(created);
    EXPECT_EQ(AllBut(step.funcId), ids);
    ExpectThrowTraced(BaseOf(step.file), thrown);
    // The object and its plug-ins are gone. (COM under Wine keeps a reference
    // to the class factory that it used for the other apartment, so there the
    // module stays locked by COM itself.)
    ExpectNoPluginLoaded();
  }
}

// Each call of a method that reaches a plug-in: the state read of every
// item, and the power plan's name read.
struct Reach {
  const char* name;
  const wchar_t* file;
  const wchar_t* what;
  LONG position;
  long funcId;
  std::vector<const char*> scopes;  // the item's own, left on the way out
};
const Reach kMethodReaches[] = {
    {"GetCurrentItem", L"LightKey.dll", L"ITEMRC", 2, 1021, {"CFxKBB::GetCurrentStatus", "CFunItem::GettCurrentItem"}},
    {"GetCustomItemText", L"PlanKey.dll", L"TEXT", 1, 1028,
     {"CFxPowerPlan::GetCurrentStatus", "CFxPowerPlan::_UpdateCurrentStatusName"}},
};

TEST_F(HubPluginThrows, InAMethodTheCallFailsAsToAServerThatFaultsAndTheObjectAnswersAfterwards) {
  {
    ComPtr<IFunStatus> status = MustCreate();
    ASSERT_EQ(kAllIds, FuncIds(status.get()));
    for (const Reach& reach : kMethodReaches) {
      for (const wchar_t* thrown : kThrown) {
        SCOPED_TRACE(std::string(reach.name) + ", thrown " + support::Utf8(thrown));
        DeleteFileW(LogPath().c_str());
        ClearTrace();
        Script(reach.file, reach.what, thrown);
        FxStatus record = kUntouched;
        LONG result = 0;
        EXPECT_EQ(RPC_E_SERVERFAULT, status->GetFxStatus(&record, 4, reach.position, &result));
        EXPECT_EQ(RPC_E_SERVERFAULT, result);
        EXPECT_TRUE(Same(kUntouched, record));
        EXPECT_TRUE(HasErrorLine("CFunStatus::GetFxStatus", RPC_E_SERVERFAULT));
        std::vector<FxStatus> records(kAllIds.size(), kUntouched);
        EXPECT_EQ(RPC_E_SERVERFAULT, status->GetFunctions(records.data(), static_cast<LONG>(records.size())));
        EXPECT_TRUE(HasErrorLine("CFunStatus::GetFunctions", RPC_E_SERVERFAULT));
        ExpectThrowTraced(BaseOf(reach.file), thrown, 2);
        // Each scope was left on its way out: the lines pair up.
        auto log = support::ParseLogLines(Log());
        std::vector<const char*> scopes = {"CFunStatus::GetFxStatus", "CFunStatus::GetFunctions"};
        scopes.insert(scopes.end(), reach.scopes.begin(), reach.scopes.end());
        for (const char* method : scopes) {
          auto count = [&](const std::string& what) {
            return std::count_if(log.begin(), log.end(), [&](const support::LogLine& l) {
              return l.function == method && l.message == what + " " + method;
            });
          };
          EXPECT_LT(0, count("ENTER")) << method;
          EXPECT_EQ(count("ENTER"), count("LEAVE")) << method;
        }

        Script(reach.file, reach.what, L"");
        EXPECT_EQ(S_OK, status->GetFxStatus(&record, 4, reach.position, &result));
        EXPECT_EQ(reach.funcId, record.funcId);
      }
    }
    EXPECT_EQ(kAllIds, FuncIds(status.get()));
    EXPECT_EQ(S_FALSE, CanUnloadNow());
  }
  ExpectNoPluginLoaded();
  ExpectTheHubGoes();
}

TEST_F(HubPluginThrows, InAMethodCalledFromAnotherApartmentTheCallFailsAsToAServerThatFaults) {
  // The first item is the touchpad's; the power plan's lies past the one
  // record that crosses apartments, so only its own read reaches it.
  const struct {
    const wchar_t* file;
    const wchar_t* what;
    const wchar_t* thrown;
    LONG position;
    long funcId;
  } cases[] = {{L"PadKey.dll", L"ITEMRC", L"!", 0, 1001},
               {L"PadKey.dll", L"ITEMRC", L"!cxx", 0, 1001},
               {L"PlanKey.dll", L"TEXT", L"!cxx", 1, 1028}};
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.file) + ", thrown " + support::Utf8(c.thrown));
    DeleteFileW(LogPath().c_str());
    ClearTrace();
    const bool listReaches = c.position == 0;
    HRESULT read = S_OK;
    LONG result = 0;
    HRESULT listed = S_OK;
    HRESULT readAfter = E_FAIL;
    FxStatus after = kUntouched;
    {
      ComPtr<IFunStatus> status = MustCreate();
      IStream* stream = nullptr;
      ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IFunStatus, status.get(), &stream));
      ASSERT_TRUE(InMultithreadedApartment([&] {
        ComPtr<IFunStatus> remote = Unmarshal<IFunStatus>(stream);
        if (!remote) return;
        Script(c.file, c.what, c.thrown);
        FxStatus record = kUntouched;
        read = remote->GetFxStatus(&record, 4, c.position, &result);
        // One record: the most that crosses apartments.
        listed = remote->GetFunctions(&record, 1);
        Script(c.file, c.what, L"");
        LONG ignored = 0;
        readAfter = remote->GetFxStatus(&after, 4, c.position, &ignored);
      })) << "a call through the proxy did not return";
      EXPECT_EQ(RPC_E_SERVERFAULT, read) << Hex(read);
      EXPECT_EQ(RPC_E_SERVERFAULT, result) << Hex(result);
      EXPECT_EQ(listReaches ? RPC_E_SERVERFAULT : S_OK, listed) << Hex(listed);
      EXPECT_EQ(S_OK, readAfter) << Hex(readAfter);
      EXPECT_EQ(c.funcId, after.funcId);
      EXPECT_TRUE(HasErrorLine("CFunStatus::GetFxStatus", RPC_E_SERVERFAULT));
      EXPECT_EQ(listReaches, HasErrorLine("CFunStatus::GetFunctions", RPC_E_SERVERFAULT));
      ExpectThrowTraced(BaseOf(c.file), c.thrown, listReaches ? 2 : 1);
      EXPECT_EQ(kAllIds, FuncIds(status.get()));
    }
    ExpectNoPluginLoaded();
    ExpectTheHubGoes();
  }
}

// Any other structured exception that a plug-in raises is not the hub's to
// take: it ends the host process, here a process of its own, as it did
// before. So does the platform compiler's exception code with a magic number
// or a number of parameters that are not its C++ throw's on x86-64, and
// another code with the parameters of such a throw.
TEST_F(HubPluginThrows, OtherStructuredExceptionsEndTheProcess) {
  const std::wstring probe = support::ThisExeDir() + L"hubprobe.exe";
  ASSERT_TRUE(CopyFileW(support::HostPath(KBD_BIN_hubprobe).c_str(), probe.c_str(), FALSE));
  const struct {
    const wchar_t* raised;
    DWORD exitCode;
  } cases[] = {{L"!av", 0xC0000005},        {L"!break", 0x80000003},     {L"!own", 0xE0000042},
               {L"!own-shaped", 0xE0000042}, {L"!cxx-magic", 0xE06D7363}, {L"!cxx-three", 0xE06D7363}};
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.raised));
    Script(L"PadKey.dll", L"INIT", c.raised);
    auto run = support::RunProcess({probe, L"hubprobe.exe " + support::QuoteArg(HubDllPath())});
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(c.exitCode, run.exitCode) << Hex(static_cast<HRESULT>(run.exitCode));
    EXPECT_EQ("", run.out);
  }
  // The same host answers when nothing is raised: all six features are kept.
  Script(L"PadKey.dll", L"INIT", L"");
  auto run = support::RunProcess({probe, L"hubprobe.exe " + support::QuoteArg(HubDllPath())});
  EXPECT_EQ(6u, run.exitCode);
  DeleteFileW(probe.c_str());
}

}  // namespace
