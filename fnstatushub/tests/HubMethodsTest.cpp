// The five methods of IFunStatus, called through its table of functions and
// late-bound through IDispatch.
#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DispArgMaker.h"
#include "HubFixture.h"
#include "com/DispArgs.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/Process.h"
#include "support/Registry.h"

using namespace hubtest;

namespace {

const FxStatus kUntouched = {-0x5A5A5A5B, -0x5A5A5A5B, -0x5A5A5A5B, -0x5A5A5A5B};

bool Same(const FxStatus& a, const FxStatus& b) {
  return a.funcId == b.funcId && a.res1 == b.res1 && a.res2 == b.res2 && a.showToast == b.showToast;
}

class HubMethods : public HubTest {
 protected:
  // Touchpad on, backlight off and cursor overlay off, toast switches 1 to 7.
  void SetUp() override {
    HubTest::SetUp();
    AddAllPlugins();
    Script(L"LightKey.dll", L"ITEM", L"2");
    Script(L"CursorKey.dll", L"ITEM", L"1");
    SetFuncList(L"Touchpad KBB CursorOverlay");
    SetToasts({1, 2, 3, 4, 5, 6, 7});
  }
  const FxStatus touchpad_ = {1001, 1003, 1002, 2};
  const FxStatus backlight_ = {1021, 1025, 1024, 5};
  const FxStatus cursor_ = {1016, 1020, 1019, 7};
};

TEST_F(HubMethods, NullOutputPointersAreRefusedAndNothingIsStored) {
  ComPtr<IFunStatus> status = MustCreate();
  FxStatus record = kUntouched;
  LONG result = 12345;
  EXPECT_EQ(E_POINTER, status->GetFunNum(nullptr));
  EXPECT_EQ(E_POINTER, status->GetFunctions(nullptr, 3));
  EXPECT_EQ(E_POINTER, status->GetFxStatus(&record, 4, 0, nullptr));
  EXPECT_TRUE(Same(kUntouched, record));
  EXPECT_EQ(E_POINTER, status->GetFxStatus(nullptr, 4, 0, &result));
  EXPECT_EQ(E_POINTER, result);
  EXPECT_EQ(E_POINTER, status->GetCurrentPowerPlanName(nullptr));
  auto log = support::ParseLogLines(Log());
  for (const char* method : {"CFunStatus::GetFunNum", "CFunStatus::GetFunctions", "CFunStatus::GetFxStatus",
                             "CFunStatus::GetCurrentPowerPlanName"}) {
    bool traced = false;
    bool error = false;
    for (const support::LogLine& l : log) {
      traced = traced || (l.level == "TRC" && l.function == method && l.message == std::string("ENTER ") + method);
      error = error || (l.level == "ERR" && l.function == method && l.message == "Error Code: 0x80004003");
    }
    EXPECT_TRUE(traced) << method;
    EXPECT_TRUE(error) << method;
  }
}

TEST_F(HubMethods, GetFunctionsFillsAtMostTheAskedNumberOfRecordsInFactoryOrder) {
  ComPtr<IFunStatus> status = MustCreate();
  LONG count = 0;
  ASSERT_EQ(S_OK, status->GetFunNum(&count));
  ASSERT_EQ(3, count);
  struct Case {
    LONG lNum;
    size_t written;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {5, 3}, {0, 0}, {-5, 0}};
  const FxStatus kept[] = {touchpad_, backlight_, cursor_};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lNum);
    std::vector<FxStatus> records(5, kUntouched);
    EXPECT_EQ(S_OK, status->GetFunctions(records.data(), c.lNum));
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_TRUE(Same(i < c.written ? kept[i] : kUntouched, records[i])) << i;
    }
  }
}

TEST_F(HubMethods, ReadThatFailsLaterLeavesItsRecordAloneAndTheItemStays) {
  ComPtr<IFunStatus> status = MustCreate();
  Script(L"LightKey.dll", L"ITEMRC", L"1");
  std::vector<FxStatus> records(3, kUntouched);
  EXPECT_EQ(S_OK, status->GetFunctions(records.data(), 3));
  EXPECT_TRUE(Same(touchpad_, records[0]));
  EXPECT_TRUE(Same(kUntouched, records[1]));
  EXPECT_TRUE(Same(cursor_, records[2]));

  FxStatus record = kUntouched;
  LONG result = 0;
  EXPECT_EQ(E_FAIL, status->GetFxStatus(&record, 4, 1, &result));
  EXPECT_EQ(E_FAIL, result);
  EXPECT_TRUE(Same(kUntouched, record));
  LONG count = 0;
  EXPECT_EQ(S_OK, status->GetFunNum(&count));
  EXPECT_EQ(3, count);

  // Each read asks the plug-in afresh.
  Script(L"LightKey.dll", L"ITEMRC", L"");
  Script(L"LightKey.dll", L"ITEM", L"1");
  EXPECT_EQ(S_OK, status->GetFxStatus(&record, 4, 1, &result));
  EXPECT_EQ(1023, record.res1);
}

TEST_F(HubMethods, GetFxStatusChecksLengthThenPositionAndStoresItsResult) {
  ComPtr<IFunStatus> status = MustCreate();
  struct Case {
    LONG lLenth;
    LONG lIndex;
    HRESULT hr;
    const FxStatus* record;
  } cases[] = {
      {4, 0, S_OK, &touchpad_}, {4, 1, S_OK, &backlight_}, {4, 2, S_OK, &cursor_},
      {3, 0, E_FAIL, nullptr},  {16, 0, E_FAIL, nullptr},  {4, 3, E_FAIL, nullptr},
      {4, -1, E_FAIL, nullptr}, {0, -1, E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lLenth << " " << c.lIndex);
    FxStatus record = kUntouched;
    LONG result = 12345;
    EXPECT_EQ(c.hr, status->GetFxStatus(&record, c.lLenth, c.lIndex, &result));
    EXPECT_EQ(c.hr, result);
    EXPECT_TRUE(Same(c.record != nullptr ? *c.record : kUntouched, record));
  }
}

TEST_F(HubMethods, WithoutKeptItemsEveryPositionIsRefused) {
  SetFuncList(L"");
  ComPtr<IFunStatus> status = MustCreate();
  LONG count = -1;
  EXPECT_EQ(S_OK, status->GetFunNum(&count));
  EXPECT_EQ(0, count);
  FxStatus record = kUntouched;
  EXPECT_EQ(S_OK, status->GetFunctions(&record, 1));
  EXPECT_TRUE(Same(kUntouched, record));
  LONG result = 0;
  EXPECT_EQ(E_FAIL, status->GetFxStatus(&record, 4, 0, &result));
  EXPECT_EQ(E_FAIL, result);
  EXPECT_EQ(E_FAIL, status->SetFunToastShowReg(0, 1));
  BSTR name = nullptr;
  EXPECT_EQ(S_OK, status->GetCurrentPowerPlanName(&name));
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(0u, SysStringLen(name));
  SysFreeString(name);
}

TEST_F(HubMethods, SetFunToastShowRegRefusesPositionsOutsideTheListAndPassesRegistryFailures) {
  ComPtr<IFunStatus> status = MustCreate();
  EXPECT_EQ(E_FAIL, status->SetFunToastShowReg(-1, 1));
  EXPECT_EQ(E_FAIL, status->SetFunToastShowReg(3, 1));
  support::DeleteKeyTree(HKEY_CURRENT_USER, std::wstring(kGlintDecks) + L"\\Config");
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), status->SetFunToastShowReg(1, 1));
  EXPECT_FALSE(support::KeyExists(HKEY_CURRENT_USER, std::wstring(kGlintDecks) + L"\\Config"));
  EXPECT_TRUE(support::HasLogLine(Log(), "ERR", "Error Code: 0x80070002"));
}

class HubPowerPlanName : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    AddAllPlugins();
    SetFuncList(L"PowerPlan");
    SetToasts({0, 0, 0, 0, 0, 0, 0});
  }
  std::wstring Name(IFunStatus* status) {
    BSTR name = nullptr;
    EXPECT_EQ(S_OK, status->GetCurrentPowerPlanName(&name));
    std::wstring text(name != nullptr ? name : L"", SysStringLen(name));
    SysFreeString(name);
    return text;
  }
};

TEST_F(HubPowerPlanName, IsWhatTheLastPowerPlanReadOfAnyObjectLeft) {
  Script(L"PlanKey.dll", L"TEXT", L"Balanced");
  ComPtr<IFunStatus> first = MustCreate();
  EXPECT_EQ(L"Balanced", Name(first.get()));
  EXPECT_TRUE(support::HasLogLine(Log(), "INF", "Current Powerplan Name: Balanced"));
  EXPECT_TRUE(support::HasLogLine(Log(), "INF", "GetCurrentPowerPlanName:Balanced"));

  // Another object's read changes what both return; the method itself asks no plug-in.
  Script(L"PlanKey.dll", L"TEXT", L"Power saver");
  ComPtr<IFunStatus> second = MustCreate();
  EXPECT_EQ(L"Power saver", Name(first.get()));
  Script(L"PlanKey.dll", L"TEXT", L"High performance");
  EXPECT_EQ(L"Power saver", Name(second.get()));
  FxStatus record = {};
  LONG result = 0;
  ASSERT_EQ(S_OK, first->GetFxStatus(&record, 4, 0, &result));
  EXPECT_EQ(L"High performance", Name(second.get()));

  // A plug-in that writes nothing leaves the name empty; the read still succeeds.
  Script(L"PlanKey.dll", L"TEXT", L"");
  ASSERT_EQ(S_OK, second->GetFxStatus(&record, 4, 0, &result));
  EXPECT_EQ(L"", Name(first.get()));
  EXPECT_TRUE(support::HasLogLine(Log(), "INF", "Current Powerplan Name: "));
}

// A plug-in whose name call raises an exception fails that read, and the hub
// holds no lock across it: afterwards every object of the process answers.
TEST_F(HubPowerPlanName, APluginThatThrowsLeavesNoObjectWaitingForTheName) {
  Script(L"PlanKey.dll", L"TEXT", L"Balanced");
  ComPtr<IFunStatus> first = MustCreate();
  Script(L"PlanKey.dll", L"TEXT", L"!");
  FxStatus record = {};
  LONG result = 0;
  ASSERT_EQ(RPC_E_SERVERFAULT, first->GetFxStatus(&record, 4, 0, &result));
  EXPECT_TRUE(support::HasLogLine(Log(), "TRC", "LEAVE CFxPowerPlan::_UpdateCurrentStatusName"));

  // The rest runs in another apartment, as a caller whose call COM's stub
  // ended goes on, and is waited for with a limit, so that a name left locked
  // fails the test rather than hanging it.
  Script(L"PlanKey.dll", L"TEXT", L"Power saver");
  struct After {
    IFunStatus* first;
    HRESULT firstName = E_FAIL;
    HRESULT created = E_FAIL;
    HRESULT read = E_FAIL;
    FxStatus record = {};
    std::wstring name;
  } after{first.get()};
  UniqueHandle thread(CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* a = static_cast<After*>(p);
        CoInitialize(nullptr);
        BSTR name = nullptr;
        a->firstName = a->first->GetCurrentPowerPlanName(&name);
        SysFreeString(name);
        {
          ComPtr<IFunStatus> second;
          a->created = CoCreateInstance(CLSID_FunStatus, nullptr, CLSCTX_INPROC_SERVER, IID_IFunStatus,
                                        second.put_void());
          LONG result = 0;
          if (SUCCEEDED(a->created)) a->read = second->GetFxStatus(&a->record, 4, 0, &result);
        }
        CoUninitialize();
        return 0;
      },
      &after, 0, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), 20000)) << "the power plan's name stayed locked";
  EXPECT_EQ(S_OK, after.firstName);
  EXPECT_EQ(S_OK, after.created);
  EXPECT_EQ(S_OK, after.read);
  EXPECT_EQ(1028, after.record.funcId);
  EXPECT_EQ(L"Power saver", Name(first.get()));
}

TEST_F(HubPowerPlanName, NameFillingAllOfItsBufferStillEndsThere) {
  Script(L"PlanKey.dll", L"TEXT", L"*256");
  ComPtr<IFunStatus> status = MustCreate();
  EXPECT_EQ(std::wstring(256, L'N'), Name(status.get()));
  EXPECT_TRUE(support::HasLogLine(Log(), "INF", "Current Powerplan Name: " + std::string(256, 'N')));
  EXPECT_TRUE(support::HasLogLine(Log(), "INF", "GetCurrentPowerPlanName:" + std::string(256, 'N')));
}

// What the plug-in answers besides the text plays no part.
TEST_F(HubPowerPlanName, IsTakenWhateverThePluginAnswers) {
  for (const wchar_t* answer : {L"1", L"-1"}) {
    SCOPED_TRACE(support::Utf8(answer));
    Script(L"PlanKey.dll", L"TEXT", L"Balanced");
    Script(L"PlanKey.dll", L"TEXTRC", answer);
    ComPtr<IFunStatus> status = MustCreate();
    EXPECT_EQ(std::vector<long>{1028}, FuncIds(status.get()));
    EXPECT_EQ(L"Balanced", Name(status.get()));
    Script(L"PlanKey.dll", L"TEXT", L"Power saver");
    FxStatus record = {};
    LONG result = 12345;
    EXPECT_EQ(S_OK, status->GetFxStatus(&record, 4, 0, &result));
    EXPECT_EQ(L"Power saver", Name(status.get()));
  }
}

TEST_F(HubPowerPlanName, IsEmptyBeforeAnyPowerPlanRead) {
  Script(L"PlanKey.dll", L"TEXT", L"Balanced");
  SetFuncList(L"Touchpad");
  ComPtr<IFunStatus> status = MustCreate();
  EXPECT_EQ(L"", Name(status.get()));
  EXPECT_EQ(0u, TraceCount("PlanKey attach"));
}

// Late-bound calls, as a script host or a late-binding language makes them.
class HubLateBound : public HubMethods {
 protected:
  void SetUp() override {
    HubMethods::SetUp();
    Script(L"PlanKey.dll", L"ITEM", L"4");
    Script(L"PlanKey.dll", L"TEXT", L"Power saver");
    SetFuncList(L"Touchpad PowerPlan KBB CursorOverlay");
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FunStatus, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     dispatch_.put_void()));
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_FnStatusHubLib, 1, 0, 0, lib.put()));
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
      TYPEKIND kind;
      if (SUCCEEDED(lib->GetTypeInfoType(i, &kind)) && kind == TKIND_RECORD) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(S_OK, lib->GetTypeInfo(i, info.put()));
        ASSERT_EQ(S_OK, GetRecordInfoFromTypeInfo(info.get(), record_.put()));
      }
    }
    ASSERT_TRUE(record_);
  }
  void TearDown() override {
    dispatch_.reset();
    record_.reset();
    HubMethods::TearDown();
  }
  DISPID Id(const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(S_OK, dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    return id;
  }
  // Arguments in their order; the call takes them last first. `argErr` gets
  // what the call left in puArgErr (a position in that reversed array).
  HRESULT Call(const wchar_t* name, std::vector<VARIANTARG> args, EXCEPINFO* excep = nullptr,
               UINT* argErr = nullptr, WORD flags = DISPATCH_METHOD) {
    std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO local = {};
    UINT localArgErr = 0xFFFF;
    HRESULT hr = dispatch_->Invoke(Id(name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result,
                                   excep != nullptr ? excep : &local, argErr != nullptr ? argErr : &localArgErr);
    VariantClear(&result);
    return hr;
  }
  static VARIANTARG Long(LONG v) {
    VARIANTARG a;
    VariantInit(&a);
    V_VT(&a) = VT_I4;
    V_I4(&a) = v;
    return a;
  }
  static VARIANTARG LongRef(LONG* p) {
    VARIANTARG a;
    VariantInit(&a);
    V_VT(&a) = VT_I4 | VT_BYREF;
    V_I4REF(&a) = p;
    return a;
  }
  VARIANTARG RecordRef(FxStatus* p) {
    VARIANTARG a;
    VariantInit(&a);
    V_VT(&a) = VT_RECORD | VT_BYREF;
    a.pvRecord = p;
    a.pRecInfo = record_.get();
    return a;
  }
  ComPtr<IDispatch> dispatch_;
  ComPtr<IRecordInfo> record_;
  const FxStatus plan_ = {1028, 1034, 1033, 3};
};

TEST_F(HubLateBound, NamesAndTypeInformationComeFromTheTypeLibrary) {
  UINT count = 0;
  EXPECT_EQ(S_OK, dispatch_->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(S_OK, dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()));
  EXPECT_TRUE(info);
  EXPECT_EQ(DISP_E_BADINDEX, dispatch_->GetTypeInfo(1, LOCALE_USER_DEFAULT, info.put()));
  const wchar_t* const names[] = {L"GetFunNum", L"GetFunctions", L"GetFxStatus", L"GetCurrentPowerPlanName",
                                  L"SetFunToastShowReg"};
  for (DISPID i = 0; i < 5; ++i) EXPECT_EQ(i + 1, Id(names[i])) << support::Utf8(names[i]);
}

TEST_F(HubLateBound, EachMethodAnswersAsThroughItsTableOfFunctions) {
  LONG count = -1;
  ASSERT_EQ(S_OK, Call(L"GetFunNum", {LongRef(&count)}));
  EXPECT_EQ(4, count);

  FxStatus record = kUntouched;
  LONG result = 12345;
  ASSERT_EQ(S_OK, Call(L"GetFxStatus", {RecordRef(&record), Long(4), Long(1), LongRef(&result)}));
  EXPECT_TRUE(Same(plan_, record));
  EXPECT_EQ(S_OK, result);

  BSTR name = nullptr;
  VARIANTARG nameArg;
  VariantInit(&nameArg);
  V_VT(&nameArg) = VT_BSTR | VT_BYREF;
  V_BSTRREF(&nameArg) = &name;
  ASSERT_EQ(S_OK, Call(L"GetCurrentPowerPlanName", {nameArg}));
  ASSERT_NE(nullptr, name);
  EXPECT_STREQ(L"Power saver", name);
  SysFreeString(name);

  ASSERT_EQ(S_OK, Call(L"SetFunToastShowReg", {Long(2), Long(9)}));
  DWORD v = 0;
  ASSERT_TRUE(support::ReadDword(HKEY_CURRENT_USER, std::wstring(kGlintDecks) + L"\\Config", L"ToastKBB", &v));
  EXPECT_EQ(9u, v);

  FxStatus one = kUntouched;
  ASSERT_EQ(S_OK, Call(L"GetFunctions", {RecordRef(&one), Long(1)}));
  EXPECT_TRUE(Same(touchpad_, one));
}

TEST_F(HubLateBound, GetFunctionsWritesOnlyTheOneRecordALateBoundCallerPasses) {
  // The caller's record, with more of its own memory behind it.
  std::vector<FxStatus> memory(4, kUntouched);
  ASSERT_EQ(S_OK, Call(L"GetFunctions", {RecordRef(memory.data()), Long(4)}));
  EXPECT_TRUE(Same(touchpad_, memory[0]));
  for (size_t i = 1; i < memory.size(); ++i) EXPECT_TRUE(Same(kUntouched, memory[i])) << i;
  ASSERT_EQ(S_OK, Call(L"GetFunctions", {RecordRef(memory.data() + 1), Long(0)}));
  EXPECT_TRUE(Same(kUntouched, memory[1]));
}

// A script host calls a method with the property flag beside the method's:
// the server passes the records all the same, one at most.
TEST_F(HubLateBound, AScriptHostsCallIsAMethodCall) {
  const WORD kScriptCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  std::vector<FxStatus> memory(4, kUntouched);
  ASSERT_EQ(S_OK, Call(L"GetFunctions", {RecordRef(memory.data()), Long(4)}, nullptr, nullptr, kScriptCall));
  EXPECT_TRUE(Same(touchpad_, memory[0]));
  for (size_t i = 1; i < memory.size(); ++i) EXPECT_TRUE(Same(kUntouched, memory[i])) << i;
  FxStatus record = kUntouched;
  LONG result = 12345;
  ASSERT_EQ(S_OK,
            Call(L"GetFxStatus", {RecordRef(&record), Long(4), Long(1), LongRef(&result)}, nullptr, nullptr, kScriptCall));
  EXPECT_TRUE(Same(plan_, record));
  EXPECT_EQ(S_OK, result);
  LONG count = -1;
  ASSERT_EQ(S_OK, Call(L"GetFunNum", {LongRef(&count)}, nullptr, nullptr, kScriptCall));
  EXPECT_EQ(4, count);
}

// Named arguments reach the parameters their identifiers name, the others
// take the rest in order, last first.
TEST_F(HubLateBound, NamedArgumentsReachTheirParameters) {
  struct Case {
    const char* name;
    std::vector<VARIANTARG> args;  // as DISPPARAMS holds them, the named first
    std::vector<DISPID> ids;
  } cases[] = {
      {"lIndex named", {Long(2), Long(9)}, {0}},
      {"lShowToast named", {Long(9), Long(2)}, {1}},
      {"both named", {Long(9), Long(2)}, {1, 0}},
      {"both named, in order", {Long(2), Long(9)}, {0, 1}},
  };
  const std::wstring config = std::wstring(kGlintDecks) + L"\\Config";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetToasts({0, 0, 0, 0, 0, 0, 0});
    DISPPARAMS params = {c.args.data(), c.ids.data(), static_cast<UINT>(c.args.size()),
                         static_cast<UINT>(c.ids.size())};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(S_OK, dispatch_->Invoke(Id(L"SetFunToastShowReg"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                      &params, &result, nullptr, nullptr));
    DWORD kbb = 0;
    DWORD touchpad = 0;
    ASSERT_TRUE(support::ReadDword(HKEY_CURRENT_USER, config, L"ToastKBB", &kbb));
    ASSERT_TRUE(support::ReadDword(HKEY_CURRENT_USER, config, L"ToastTouchpad", &touchpad));
    EXPECT_EQ(9u, kbb);
    EXPECT_EQ(0u, touchpad);
  }
}

// An object handed over for a long is asked for its value once, whichever
// parameter it is for: here it answers 2 the first time and 0 after that.
TEST_F(HubLateBound, AnObjectForALongIsAskedForItsValueOnce) {
  class Value : public IDispatch {
   public:
    int asked = 0;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      *ppv = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ? this : nullptr;
      return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
      *pctinfo = 0;
      return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
      if (id != DISPID_VALUE || (flags & DISPATCH_PROPERTYGET) == 0 || result == nullptr) return DISP_E_MEMBERNOTFOUND;
      V_VT(result) = VT_I4;
      V_I4(result) = ++asked == 1 ? 2 : 0;
      return S_OK;
    }
  };
  const std::wstring config = std::wstring(kGlintDecks) + L"\\Config";
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "lIndex" : "lShowToast");
    SetToasts({0, 0, 0, 0, 0, 0, 0});
    Value value;
    VARIANTARG object;
    VariantInit(&object);
    V_VT(&object) = VT_DISPATCH;
    V_DISPATCH(&object) = &value;
    EXPECT_EQ(S_OK, Call(L"SetFunToastShowReg", first ? std::vector<VARIANTARG>{object, Long(9)}
                                                      : std::vector<VARIANTARG>{Long(2), object}));
    EXPECT_EQ(1, value.asked);
    DWORD kbb = 0;
    ASSERT_TRUE(support::ReadDword(HKEY_CURRENT_USER, config, L"ToastKBB", &kbb));
    EXPECT_EQ(first ? 9u : 2u, kbb);
  }
}

TEST_F(HubLateBound, FailuresComeBackAsExceptionsWithTheMethodsResult) {
  FxStatus record = kUntouched;
  LONG result = 12345;
  EXCEPINFO excep = {};
  EXPECT_EQ(DISP_E_EXCEPTION, Call(L"GetFxStatus", {RecordRef(&record), Long(3), Long(0), LongRef(&result)}, &excep));
  EXPECT_EQ(E_FAIL, excep.scode);
  EXPECT_EQ(E_FAIL, result);
  EXPECT_TRUE(Same(kUntouched, record));

  excep = {};
  EXPECT_EQ(DISP_E_EXCEPTION, Call(L"SetFunToastShowReg", {Long(4), Long(1)}, &excep));
  EXPECT_EQ(E_FAIL, excep.scode);

  // Arguments of the wrong kind or number.
  EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(L"GetFunctions", {RecordRef(&record)}));
  // A mismatch names the argument by its position in DISPPARAMS' rgvarg,
  // which holds the arguments last first (as Windows' own type-information
  // dispatch does; Wine's leaves puArgErr alone).
  LONG notARecord = 0;
  VARIANTARG noLong;
  VariantInit(&noLong);
  V_VT(&noLong) = VT_UNKNOWN;
  V_UNKNOWN(&noLong) = nullptr;
  VARIANT variant;
  VariantInit(&variant);
  VARIANTARG variantRef;
  VariantInit(&variantRef);
  V_VT(&variantRef) = VT_VARIANT | VT_BYREF;
  V_VARIANTREF(&variantRef) = &variant;
  struct Mismatch {
    const char* name;
    const wchar_t* method;
    std::vector<VARIANTARG> args;
    UINT argErr;
  };
  const Mismatch mismatches[] = {
      {"GetFunctions, its first", L"GetFunctions", {LongRef(&notARecord), Long(1)}, 1},
      {"GetFunctions, its last", L"GetFunctions", {RecordRef(&record), noLong}, 0},
      {"GetFxStatus, its first", L"GetFxStatus", {LongRef(&notARecord), Long(4), Long(0), LongRef(&notARecord)}, 3},
      {"GetFxStatus, its third", L"GetFxStatus", {RecordRef(&record), Long(4), noLong, LongRef(&notARecord)}, 1},
      {"GetFxStatus, its last", L"GetFxStatus", {RecordRef(&record), Long(4), Long(0), variantRef}, 0},
  };
  for (const Mismatch& m : mismatches) {
    SCOPED_TRACE(m.name);
    UINT argErr = 0xFFFF;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Call(m.method, m.args, nullptr, &argErr));
    EXPECT_EQ(m.argErr, argErr);
  }
  EXPECT_TRUE(Same(kUntouched, record));
}

// The type information of the record, the caller's own object: it throws
// when asked for the record's size, a standard exception or an int.
class ThrowingRecordInfo : public IRecordInfo {
 public:
  ThrowingRecordInfo(IRecordInfo* real, bool standard) : real_(real), standard_(standard) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRecordInfo)) {
      *ppv = static_cast<IRecordInfo*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetSize(ULONG*) override {
    if (standard_) throw std::runtime_error("GetSize");
    throw 42;
  }
  STDMETHODIMP RecordInit(PVOID pvNew) override { return real_->RecordInit(pvNew); }
  STDMETHODIMP RecordClear(PVOID pvExisting) override { return real_->RecordClear(pvExisting); }
  STDMETHODIMP RecordCopy(PVOID pvExisting, PVOID pvNew) override { return real_->RecordCopy(pvExisting, pvNew); }
  STDMETHODIMP GetGuid(GUID* pguid) override { return real_->GetGuid(pguid); }
  STDMETHODIMP GetName(BSTR* pbstrName) override { return real_->GetName(pbstrName); }
  STDMETHODIMP GetTypeInfo(ITypeInfo** ppTypeInfo) override { return real_->GetTypeInfo(ppTypeInfo); }
  STDMETHODIMP GetField(PVOID pvData, LPCOLESTR szFieldName, VARIANT* pvarField) override {
    return real_->GetField(pvData, szFieldName, pvarField);
  }
  STDMETHODIMP GetFieldNoCopy(PVOID pvData, LPCOLESTR szFieldName, VARIANT* pvarField, PVOID* ppvDataCArray) override {
    return real_->GetFieldNoCopy(pvData, szFieldName, pvarField, ppvDataCArray);
  }
  STDMETHODIMP PutField(ULONG wFlags, PVOID pvData, LPCOLESTR szFieldName, VARIANT* pvarField) override {
    return real_->PutField(wFlags, pvData, szFieldName, pvarField);
  }
  STDMETHODIMP PutFieldNoCopy(ULONG wFlags, PVOID pvData, LPCOLESTR szFieldName, VARIANT* pvarField) override {
    return real_->PutFieldNoCopy(wFlags, pvData, szFieldName, pvarField);
  }
  STDMETHODIMP GetFieldNames(ULONG* pcNames, BSTR* rgBstrNames) override {
    return real_->GetFieldNames(pcNames, rgBstrNames);
  }
  STDMETHODIMP_(BOOL) IsMatchingType(IRecordInfo* pRecordInfo) override { return real_->IsMatchingType(pRecordInfo); }
  STDMETHODIMP_(PVOID) RecordCreate() override { return real_->RecordCreate(); }
  STDMETHODIMP RecordCreateCopy(PVOID pvSource, PVOID* ppvDest) override {
    return real_->RecordCreateCopy(pvSource, ppvDest);
  }
  STDMETHODIMP RecordDestroy(PVOID pvRecord) override { return real_->RecordDestroy(pvRecord); }

 private:
  IRecordInfo* real_;
  bool standard_;
};

// What the caller's own objects throw while the server takes its arguments
// does not leave the server either.
TEST_F(HubLateBound, AnArgumentsObjectThatThrowsFailsTheCallAsToAServerThatFaults) {
  for (bool standard : {true, false}) {
    SCOPED_TRACE(standard ? "a standard exception" : "an int");
    ThrowingRecordInfo thrower(record_.get(), standard);
    FxStatus record = kUntouched;
    LONG result = 12345;
    VARIANTARG arg = RecordRef(&record);
    arg.pRecInfo = &thrower;
    EXPECT_EQ(RPC_E_SERVERFAULT, Call(L"GetFxStatus", {arg, Long(4), Long(1), LongRef(&result)}));
    EXPECT_EQ(RPC_E_SERVERFAULT, Call(L"GetFunctions", {arg, Long(1)}));
    EXPECT_EQ(12345, result);
    EXPECT_TRUE(Same(kUntouched, record));
    EXPECT_EQ(S_OK, Call(L"GetFxStatus", {RecordRef(&record), Long(4), Long(1), LongRef(&result)}));
    EXPECT_TRUE(Same(plan_, record));
  }
}

// The answer of a late-bound call: its result and, for DISP_E_EXCEPTION, the
// method's own.
struct Answer {
  HRESULT hr;
  SCODE scode;
  bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* os) {
  *os << std::hex << "0x" << static_cast<unsigned long>(a.hr) << "/0x" << static_cast<unsigned long>(a.scode);
}

// What an argument may point to, holding marks that a call must leave alone.
struct Target {
  LONG number = 7;
  SHORT shortNumber = 7;
  VARIANT inner;
  BSTR text = SysAllocString(L"7");
  VARIANT innerAsMade;  // a bitwise copy, taken once the argument is made

  Target() {
    VariantInit(&inner);
    V_VT(&inner) = VT_I4;
    V_I4(&inner) = 7;
  }
  ~Target() { SysFreeString(text); }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  void Mark() { innerAsMade = inner; }
  bool Untouched(LONG expectedNumber = 7) const {
    return number == expectedNumber && shortNumber == 7 && memcmp(&inner, &innerAsMade, sizeof inner) == 0 &&
           text != nullptr && wcscmp(text, L"7") == 0;
  }
};

// The two methods that take a record are dispatched by the server itself; every
// other argument of theirs is a long, as the platform's own dispatch of the
// other methods takes it. So each form of argument gets, from the server, the
// answer that the platform gives for a parameter of the same type and
// direction: GetFunNum's [out] long* for lResult, SetFunToastShowReg's [in]
// long for lIndex. Whatever the answer, nothing the caller did not hand over
// for writing is written.
TEST_F(HubLateBound, EachArgumentFormGetsTheAnswerOfThePlatformsDispatch) {
  const Answer reached = {S_OK, 0};
  const Answer outOfRange = {DISP_E_EXCEPTION, E_FAIL};
  const Answer nullPointer = {DISP_E_EXCEPTION, E_POINTER};
  const Answer mismatch = {DISP_E_TYPEMISMATCH, 0};
  const Answer badType = {DISP_E_BADVARTYPE, 0};
  const Answer overflow = {DISP_E_OVERFLOW, 0};
  struct Form {
    const char* name;
    VARTYPE vt;
    std::function<void(VARIANTARG*, Target*)> point;  // sets the value or the reference
    Answer asOut;        // for an [out] long*
    Answer asIn;         // for an [in] long; a value of 7 is a position past the list
    bool platformAsked;  // false: the platform's own dispatch fails on it
  };
  const Form forms[] = {
      {"long by reference", VT_I4 | VT_BYREF, [](VARIANTARG* a, Target* t) { V_I4REF(a) = &t->number; }, reached,
       outOfRange, true},
      {"null long reference", VT_I4 | VT_BYREF, [](VARIANTARG* a, Target*) { V_I4REF(a) = nullptr; }, nullPointer,
       mismatch, true},
      {"variant by reference", VT_VARIANT | VT_BYREF, [](VARIANTARG* a, Target* t) { V_VARIANTREF(a) = &t->inner; },
       mismatch, outOfRange, true},
      {"null variant reference", VT_VARIANT | VT_BYREF, [](VARIANTARG* a, Target*) { V_VARIANTREF(a) = nullptr; },
       mismatch, mismatch, true},
      {"short by reference", VT_I2 | VT_BYREF, [](VARIANTARG* a, Target* t) { V_I2REF(a) = &t->shortNumber; },
       mismatch, outOfRange, true},
      {"null short reference", VT_I2 | VT_BYREF, [](VARIANTARG* a, Target*) { V_I2REF(a) = nullptr; }, mismatch,
       mismatch, true},
      {"string by reference", VT_BSTR | VT_BYREF, [](VARIANTARG* a, Target* t) { V_BSTRREF(a) = &t->text; },
       mismatch, outOfRange, true},
      {"long", VT_I4, [](VARIANTARG* a, Target*) { V_I4(a) = 7; }, reached, outOfRange, true},
      {"string", VT_BSTR, [](VARIANTARG* a, Target* t) { V_BSTR(a) = t->text; }, reached, outOfRange, true},
      {"too large a number", VT_R8, [](VARIANTARG* a, Target*) { V_R8(a) = 1e20; }, reached, overflow, true},
      {"empty (position 0)", VT_EMPTY, [](VARIANTARG*, Target*) {}, reached, reached, true},
      {"null", VT_NULL, [](VARIANTARG*, Target*) {}, reached, mismatch, true},
      {"missing", VT_ERROR, [](VARIANTARG* a, Target*) { V_ERROR(a) = DISP_E_PARAMNOTFOUND; }, mismatch, mismatch,
       true},
      {"null interface", VT_UNKNOWN, [](VARIANTARG* a, Target*) { V_UNKNOWN(a) = nullptr; }, mismatch, mismatch, true},
      {"not a variant's type", VT_HRESULT, [](VARIANTARG*, Target*) {}, badType, badType, true},
      {"variant by reference to a null long reference", VT_VARIANT | VT_BYREF,
       [](VARIANTARG* a, Target* t) {
         V_VT(&t->inner) = VT_I4 | VT_BYREF;
         V_I4REF(&t->inner) = nullptr;
         V_VARIANTREF(a) = &t->inner;
       },
       mismatch, mismatch, false},
  };
  auto call = [&](const wchar_t* method, std::vector<VARIANTARG> args) {
    EXCEPINFO excep = {};
    HRESULT hr = Call(method, std::move(args), &excep);
    return Answer{hr, hr == DISP_E_EXCEPTION ? excep.scode : 0};
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    auto arg = [&](Target* t) {
      VARIANTARG a;
      VariantInit(&a);
      V_VT(&a) = f.vt;
      f.point(&a, t);
      t->Mark();
      return a;
    };
    // Only a long handed over by reference is written, when the method runs.
    const bool writesTheLong = f.vt == (VT_I4 | VT_BYREF) && f.asOut == reached;
    if (f.platformAsked) {
      // Of an [out] long*, only the platform's result is the oracle: Wine's
      // dispatch writes the method's result back into a value argument (a
      // string is replaced), which a value argument is not there for.
      Target t;
      EXPECT_EQ(f.asOut, call(L"GetFunNum", {arg(&t)})) << "the platform, [out] long*";
      t.text = nullptr;  // may be gone; what replaced it is not the test's
      Target u;
      EXPECT_EQ(f.asIn, call(L"SetFunToastShowReg", {arg(&u), Long(2)})) << "the platform, [in] long";
      EXPECT_TRUE(u.Untouched());
    }
    Target t;
    FxStatus record = kUntouched;
    EXPECT_EQ(f.asOut, call(L"GetFxStatus", {RecordRef(&record), Long(4), Long(1), arg(&t)})) << "lResult";
    EXPECT_TRUE(Same(f.asOut == reached ? plan_ : kUntouched, record));
    EXPECT_TRUE(t.Untouched(writesTheLong ? S_OK : 7));

    Target u;
    LONG result = 12345;
    record = kUntouched;
    EXPECT_EQ(f.asIn, call(L"GetFxStatus", {RecordRef(&record), Long(4), arg(&u), LongRef(&result)})) << "lIndex";
    EXPECT_TRUE(u.Untouched());
    EXPECT_EQ(f.asIn == reached ? S_OK : f.asIn == outOfRange ? E_FAIL : 12345, result);
    EXPECT_TRUE(Same(f.asIn == reached ? touchpad_ : kUntouched, record));
  }
}

// The record itself is taken by reference only, with its type information; a
// null reference reaches the method, which refuses it.
TEST_F(HubLateBound, TheRecordIsTakenByReferenceAndANullOneIsTheMethodsToRefuse) {
  FxStatus record = kUntouched;
  LONG result = 12345;
  EXCEPINFO excep = {};
  EXPECT_EQ(DISP_E_EXCEPTION, Call(L"GetFxStatus", {RecordRef(nullptr), Long(4), Long(1), LongRef(&result)}, &excep));
  EXPECT_EQ(E_POINTER, excep.scode);
  EXPECT_EQ(E_POINTER, result);
  excep = {};
  EXPECT_EQ(DISP_E_EXCEPTION, Call(L"GetFunctions", {RecordRef(nullptr), Long(1)}, &excep));
  EXPECT_EQ(E_POINTER, excep.scode);

  VARIANT inner;
  VariantInit(&inner);
  V_VT(&inner) = VT_RECORD;
  inner.pvRecord = &record;
  inner.pRecInfo = record_.get();
  struct Form {
    const char* name;
    VARIANTARG arg;
  } forms[] = {{"without its type information", RecordRef(&record)},
               {"by value", inner},
               {"in a variant by reference", {}},
               {"empty", {}},
               {"null", {}}};
  forms[0].arg.pRecInfo = nullptr;
  V_VT(&forms[2].arg) = VT_VARIANT | VT_BYREF;
  V_VARIANTREF(&forms[2].arg) = &inner;
  V_VT(&forms[4].arg) = VT_NULL;
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    result = 12345;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Call(L"GetFxStatus", {f.arg, Long(4), Long(1), LongRef(&result)}));
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Call(L"GetFunctions", {f.arg, Long(1)}));
    EXPECT_EQ(12345, result);
    EXPECT_TRUE(Same(kUntouched, record));
  }
}


// The answer of a late-bound call made with these DISPPARAMS (null: none).
Answer Ask(IDispatch* dispatch, DISPID id, DISPPARAMS* params) {
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep = {};
  UINT argErr = 0;
  HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, &result, &excep, &argErr);
  VariantClear(&result);
  return Answer{hr, hr == DISP_E_EXCEPTION ? excep.scode : 0};
}

// Where a long goes, an argument of any form gets from the server the answer
// that the platform's own dispatch gives it for a parameter of the same type
// and direction: SetFunToastShowReg's [in] long against GetFxStatus's lIndex,
// GetFunNum's [out] long* against its lResult. Four features are kept, so a
// value of 0 to 3 is a position in the list (the platform's call then changes
// a toast switch) and any other value one past it.
class HubLateBoundForms : public HubLateBound {
 protected:
  void SetUp() override {
    HubLateBound::SetUp();
    maker_ = std::make_unique<DispArgMaker>(record_.get());
  }
  VARIANTARG Arg(const std::string& text) {
    VARIANTARG a;
    EXPECT_TRUE(maker_->Make(support::FromUtf8(text), &a)) << text;
    return a;
  }
  Answer Of(const wchar_t* method, std::vector<VARIANTARG> args) {
    EXCEPINFO excep = {};
    HRESULT hr = Call(method, std::move(args), &excep);
    return Answer{hr, hr == DISP_E_EXCEPTION ? excep.scode : 0};
  }
  // The platform's own dispatch of the call, from the type library straight
  // into the object's table of functions, past the server's Invoke.
  Answer OfThePlatform(const wchar_t* method, std::vector<VARIANTARG> args) {
    ComPtr<ITypeLib> lib;
    ComPtr<ITypeInfo> info;
    ComPtr<IFunStatus> status;
    EXPECT_EQ(S_OK, LoadRegTypeLib(LIBID_FnStatusHubLib, 1, 0, 0, lib.put()));
    EXPECT_EQ(S_OK, lib->GetTypeInfoOfGuid(IID_IFunStatus, info.put()));
    EXPECT_EQ(S_OK, dispatch_->QueryInterface(IID_IFunStatus, status.put_void()));
    std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep = {};
    UINT argErr = 0;
    HRESULT hr = info->Invoke(status.get(), Id(method), DISPATCH_METHOD, &params, &result, &excep, &argErr);
    VariantClear(&result);
    return Answer{hr, hr == DISP_E_EXCEPTION ? excep.scode : 0};
  }
  // The platform's answer and ours, for the form as an [in] long and as an [out] long*.
  void ExpectThePlatformsAnswers(const std::string& form) {
    SCOPED_TRACE(form);
    // Safe to ask of the platform itself.
    VARIANTARG alone = Arg(form);
    EXPECT_FALSE(DispArgs::ReadsThroughNull(&alone));
    FxStatus record = kUntouched;
    LONG result = 0;
    const Answer platform = OfThePlatform(L"SetFunToastShowReg", {Arg(form), Long(0)});
    EXPECT_EQ(platform, Of(L"SetFunToastShowReg", {Arg(form), Long(0)})) << "[in] long, first of two";
    EXPECT_EQ(OfThePlatform(L"SetFunToastShowReg", {Long(0), Arg(form)}), Of(L"SetFunToastShowReg", {Long(0), Arg(form)}))
        << "[in] long, after one";
    EXPECT_EQ(platform, Of(L"GetFxStatus", {RecordRef(&record), Long(4), Arg(form), LongRef(&result)}))
        << "[in] long";
    EXPECT_EQ(OfThePlatform(L"GetFunNum", {Arg(form)}), Of(L"GetFunNum", {Arg(form)})) << "[out] long*, ours";
    EXPECT_EQ(Of(L"GetFunNum", {Arg(form)}), Of(L"GetFxStatus", {RecordRef(&record), Long(4), Long(1), Arg(form)}))
        << "[out] long*";
  }
  std::unique_ptr<DispArgMaker> maker_;
};

TEST_F(HubLateBoundForms, EveryIntegerTypeByValueIsTakenAsThePlatformTakesIt) {
  const Answer reached = {S_OK, 0};
  const char* const kTypes[] = {"i1", "ui1", "i2", "ui2", "i4", "ui4", "int", "uint", "i8", "ui8"};
  for (const char* type : kTypes) {
    // Accepted where a long goes, in or out.
    const std::string one = std::string(type) + "=1";
    EXPECT_EQ(reached, Of(L"SetFunToastShowReg", {Arg(one), Long(0)})) << one;
    EXPECT_EQ(reached, Of(L"GetFunNum", {Arg(one)})) << one;
    for (const char* value : {"1", "3", "4", "127", "255", "-1", "-128", "32767", "65535", "-32768", "2147483647",
                              "-2147483648", "2147483648", "4294967295", "-2147483649", "9223372036854775807",
                              "18446744073709551615"}) {
      VARIANTARG probe;
      const std::string form = std::string(type) + "=" + value;
      // Only the values that the type holds.
      if (maker_->Make(support::FromUtf8(form), &probe)) ExpectThePlatformsAnswers(form);
    }
  }
}

// Every other form: by value of each type, by reference to each, references
// to nowhere, and variant references to each of these, as the platform's
// dispatch takes them without reading through a null pointer.
TEST_F(HubLateBoundForms, EveryOtherArgumentFormIsTakenAsThePlatformTakesIt) {
  std::vector<std::string> values = {"empty", "null", "i2=7", "r4=7", "r8=7", "r8=1e20", "cy=7", "date", "bstr=7",
                                     "bstr=x", "bstr", "dispatch", "error", "bool=-1", "unknown", "decimal=7",
                                     "i1=7", "ui4=7", "uint=7", "i8=5000000000"};
  std::vector<std::string> forms = values;
  for (const std::string& v : values) {
    forms.push_back("ref:" + v);
    forms.push_back("var:" + v);
    forms.push_back("var:ref:" + v);
  }
  for (const char* type : {"empty", "null", "i2", "i4", "bstr", "dispatch", "unknown", "variant", "decimal", "vt=15",
                           "vt=64", "vt=72", "vt=0x2003", "vt=0x24", "vt=0x1003", "vt=0x8003"}) {
    forms.push_back(std::string("nullref:") + type);
  }
  // References to nowhere that the platform refuses before it reads them.
  for (const char* type : {"empty", "null", "variant", "vt=15", "vt=24", "vt=64", "vt=72", "vt=0x1003", "vt=0x8003"}) {
    forms.push_back(std::string("var:nullref:") + type);
  }
  for (int vt = 0; vt <= 80; ++vt) forms.push_back("vt=" + std::to_string(vt));
  for (const char* vt : {"vt=0x2000", "vt=0x2003", "vt=0x200c", "vt=0x4000", "vt=0x1003", "vt=0x8003"}) {
    forms.push_back(vt);
    forms.push_back(std::string("var:") + vt);
  }
  forms.push_back("vt=0x6003");
  forms.push_back("vt=0x4024");
  for (const char* f : {"record", "recnoinfo", "recnull", "var:record", "var:recnoinfo", "var:recnull", "nullvar",
                        "var:nullvar", "var:var:i4=7", "var:var:nullref:i4", "var:ref:vt=0x2003"}) {
    forms.push_back(f);
  }
  for (const std::string& form : forms) ExpectThePlatformsAnswers(form);
}

// A call whose DISPPARAMS themselves are wrong gets the platform's answer
// from the methods that the server dispatches itself: none at all, or more
// named arguments than arguments, with or without their identifiers.
TEST_F(HubLateBoundForms, WrongDispParamsGetThePlatformsAnswer) {
  FxStatus record = kUntouched;
  LONG result = 12345;
  VARIANTARG fxArgs[] = {LongRef(&result), Long(1), Long(4), RecordRef(&record)};
  VARIANTARG numArgs[] = {LongRef(&result)};
  DISPID ids[] = {0, 1, 2, 3, 4};
  const DISPID getFunNum = Id(L"GetFunNum");
  const DISPID getFxStatus = Id(L"GetFxStatus");
  EXPECT_EQ(Ask(dispatch_.get(), getFunNum, nullptr), Ask(dispatch_.get(), getFxStatus, nullptr));
  EXPECT_EQ(Ask(dispatch_.get(), Id(L"SetFunToastShowReg"), nullptr), Ask(dispatch_.get(), Id(L"GetFunctions"), nullptr));
  for (DISPID* named : {ids, static_cast<DISPID*>(nullptr)}) {
    SCOPED_TRACE(named != nullptr ? "with identifiers" : "without identifiers");
    DISPPARAMS platform = {numArgs, named, 1, 2};
    DISPPARAMS ours = {fxArgs, named, 4, 5};
    EXPECT_EQ(Ask(dispatch_.get(), getFunNum, &platform), Ask(dispatch_.get(), getFxStatus, &ours));
  }
  EXPECT_EQ(12345, result);
  EXPECT_TRUE(Same(kUntouched, record));
}

// Calls that the platform's conversion would read through a null pointer,
// each made by a process of its own, so that one that brings its caller down
// shows as that process's end. Each gets the answer of our own taking of the
// method's arguments: a mismatch at the argument, or the count's answer.
class HubRawCalls : public HubLateBound {
 protected:
  void SetUp() override {
    HubLateBound::SetUp();
    // Beside this program, so that it finds the same plug-ins and log settings.
    ASSERT_TRUE(CopyFileW(support::HostPath(KBD_BIN_hubcall).c_str(), probe_.c_str(), FALSE));
  }
  void TearDown() override {
    DeleteFileW(probe_.c_str());
    HubLateBound::TearDown();
  }
  struct Reply {
    DWORD exitCode;
    std::string answer;  // as the probe prints it
  };
  Reply Run(const std::string& call) {
    auto run = support::RunProcess({probe_, L"hubcall.exe " + support::FromUtf8(call)});
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    std::string answer = run.out;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return Reply{run.exitCode, answer};
  }
  struct Case {
    const char* call;  // the probe's command line
    std::string answer;
  };
  // Each call is made and must end normally with its answer.
  template <size_t N>
  void ExpectAnswers(const Case (&cases)[N]) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.call);
      Reply reply = Run(c.call);
      EXPECT_EQ(0u, reply.exitCode) << Hex(static_cast<HRESULT>(reply.exitCode));
      EXPECT_EQ(c.answer, reply.answer);
    }
  }
  const std::wstring probe_ = support::ThisExeDir() + L"hubcall.exe";
};

TEST_F(HubRawCalls, EachGetsTheAnswerOfOurOwnTakingOfItsArguments) {
  const std::string mismatch = "hr 0x80020005 scode 0x00000000 argerr ";
  const std::string badCount = "hr 0x8002000e scode 0x00000000 argerr 65535";
  const std::string noNamed = "hr 0x80020007 scode 0x00000000 argerr 65535";
  const std::string invalid = "hr 0x80070057 scode 0x00000000 argerr 65535";
  const std::string reached = "hr 0x00000000 scode 0x00000000 argerr 65535";
  const Case cases[] = {
      // The four forms, for each method that the type library dispatches.
      {"GetFunNum var:nullref:i4", mismatch + "0"},
      {"GetFunNum var:nullref:bstr", mismatch + "0"},
      {"-rgvarg-null GetFunNum ref:i4=0", badCount},
      {"-named 1 GetFunNum ref:i4=0", noNamed},
      {"GetCurrentPowerPlanName var:nullref:i4", mismatch + "0"},
      {"GetCurrentPowerPlanName var:nullref:bstr", mismatch + "0"},
      {"-rgvarg-null GetCurrentPowerPlanName ref:bstr", badCount},
      {"-named 1 GetCurrentPowerPlanName ref:bstr", noNamed},
      {"SetFunToastShowReg var:nullref:i4 i4=1", mismatch + "1"},
      {"SetFunToastShowReg i4=1 var:nullref:i4", mismatch + "0"},
      {"SetFunToastShowReg var:nullref:bstr i4=1", mismatch + "1"},
      {"SetFunToastShowReg i4=1 var:nullref:bstr", mismatch + "0"},
      {"-rgvarg-null SetFunToastShowReg i4=1 i4=1", badCount},
      {"-named 1 SetFunToastShowReg i4=1 i4=1", noNamed},
      {"-named 2 SetFunToastShowReg i4=1 i4=1", noNamed},
      // References to nowhere of the other types that the conversion copies.
      {"SetFunToastShowReg var:nullref:ui1 i4=1", mismatch + "1"},
      {"SetFunToastShowReg var:nullref:unknown i4=1", mismatch + "1"},
      {"SetFunToastShowReg var:nullref:vt=0x2003 i4=1", mismatch + "1"},
      {"SetFunToastShowReg var:nullref:vt=0x24 i4=1", mismatch + "1"},
      {"GetFunNum var:nullref:decimal", mismatch + "0"},
      {"GetCurrentPowerPlanName var:nullref:dispatch", mismatch + "0"},
      // An array of any type, also of variants or of nothing.
      {"SetFunToastShowReg var:nullref:vt=0x200c i4=1", mismatch + "1"},
      {"GetFunNum var:nullref:vt=0x2000", mismatch + "0"},
      {"GetCurrentPowerPlanName var:nullref:vt=0x200c", mismatch + "0"},
      // A script host's call, a method's and a property's at once, is a method call.
      {"-flags 3 SetFunToastShowReg var:nullref:i4 i4=1", mismatch + "1"},
      {"-flags 3 -rgvarg-null GetFunNum ref:i4=0", badCount},
      {"-flags 3 GetFxStatus record i4=4 var:nullref:i4 ref:i4=0", mismatch + "1"},
      // The count first, then the arguments in order, as for any call.
      {"SetFunToastShowReg unknown var:nullref:i4", mismatch + "1"},
      {"SetFunToastShowReg i8=5000000000 var:nullref:i4", "hr 0x8002000a scode 0x00000000 argerr 1"},
      {"SetFunToastShowReg var:nullref:i4", badCount},
      {"SetFunToastShowReg i4=1 i4=1 var:nullref:i4", badCount},
      {"GetFunNum ref:i4=0 var:nullref:i4", badCount},
      {"-named 2 SetFunToastShowReg i4=1", invalid},
      // The methods that the server dispatches itself answer as before.
      {"GetFxStatus record i4=4 var:nullref:i4 ref:i4=0", mismatch + "1"},
      {"GetFxStatus record i4=4 i4=0 var:nullref:bstr", mismatch + "0"},
      {"-rgvarg-null GetFxStatus record i4=4 i4=0 ref:i4=0", badCount},
      {"-named 1 GetFunctions record i4=1", noNamed},
      // A refusal without puArgErr: ours, the platform's, the screen's.
      {"-argerr-null GetFxStatus record i4=4 unknown ref:i4=0", mismatch + "65535"},
      {"-argerr-null GetFunctions recnoinfo i4=1", mismatch + "65535"},
      {"-argerr-null SetFunToastShowReg unknown i4=1", mismatch + "65535"},
      {"-argerr-null SetFunToastShowReg var:nullref:i4 i4=1", mismatch + "65535"},
      // Forms that the platform refuses before it reads, and plain calls, keep their
      // answers. A first argument that does not become a long is refused where the
      // platform's conversion refuses it, and named by its position.
      {"SetFunToastShowReg var:nullref:variant i4=1", "hr 0x80070057 scode 0x00000000 argerr 1"},
      {"SetFunToastShowReg var:nullref:empty i4=1", "hr 0x80070057 scode 0x00000000 argerr 1"},
      {"SetFunToastShowReg var:recnull i4=1", "hr 0x80070057 scode 0x00000000 argerr 1"},
      {"SetFunToastShowReg var:ref:i4=1 i4=1", reached},
      {"GetFunNum ref:i4=0", reached},
      // What a call is refused for before an argument is read leaves that argument
      // unread: here it lies where a read brings the process down.
      {"-named 1 GetFunNum trap", noNamed},
      {"-named 1 GetCurrentPowerPlanName trap", noNamed},
      {"-named 1 SetFunToastShowReg i4=1 trap", noNamed},
      {"-named 2 SetFunToastShowReg trap trap", noNamed},
      {"-named 2 SetFunToastShowReg trap", invalid},
      {"-named 1 GetFunctions record trap", noNamed},
      {"-named 2 GetFxStatus trap trap trap trap", noNamed},
      {"SetFunToastShowReg unknown trap", mismatch + "1"},
      {"SetFunToastShowReg i8=5000000000 trap", "hr 0x8002000a scode 0x00000000 argerr 1"},
      {"-argerr-null SetFunToastShowReg unknown trap", mismatch + "65535"},
      {"SetFunToastShowReg i4=1 i4=1 trap", badCount},
      {"GetFunNum ref:i4=0 trap", badCount},
      {"GetFxStatus record i4=4 var:nullref:i4 trap", mismatch + "1"},
      {"GetFxStatus record unknown trap trap", mismatch + "2"},
      {"GetFxStatus recnoinfo trap trap trap", mismatch + "3"},
      {"GetFunctions recnoinfo trap", mismatch + "1"},
      {"-flags 3 GetFxStatus record i4=4 var:nullref:i4 trap", mismatch + "1"},
  };
  ExpectAnswers(cases);
}

// A call refused by its counts alone, or by an argument before them, reads no
// argument that the dispatch answering it would not read: the one that must
// stay unread lies where a read brings the process down. The server's own
// dispatch of the records counts first; the platform's of the other methods
// takes the parameters one after the other, by their identifiers where named,
// and a count that is not the method's is refused before any argument is read.
TEST_F(HubRawCalls, NoArgumentIsReadThatTheAnsweringDispatchWouldNotRead) {
  const std::string mismatch = "hr 0x80020005 scode 0x00000000 argerr ";
  const std::string badCount = "hr 0x8002000e scode 0x00000000 argerr 65535";
  const std::string noNamed = "hr 0x80020007 scode 0x00000000 argerr 65535";
  const std::string reached = "hr 0x00000000 scode 0x00000000 argerr 65535";
  const Case cases[] = {
      // One argument too many, the extra one unreadable.
      {"GetFunNum ref:i4=0 trap", badCount},
      {"GetCurrentPowerPlanName ref:bstr trap", badCount},
      {"SetFunToastShowReg i4=1 i4=1 trap", badCount},
      {"-named 1 -ids 7 SetFunToastShowReg i4=1 i4=1 trap", badCount},
      // More counted than the array holds.
      {"-past 1 GetFunctions record i4=1", badCount},
      {"-past 1 GetFxStatus record i4=4 i4=0 ref:i4=0", badCount},
      {"-past 1 SetFunToastShowReg i4=1 i4=1", badCount},
      {"-past 2 GetFunNum ref:i4=0", badCount},
      // Named arguments, with their identifiers, of the methods that pass records.
      {"-named 1 -ids 0 GetFunctions record trap", noNamed},
      {"-named 1 -ids 1 GetFunctions trap i4=1", noNamed},
      {"-named 2 -ids 3,2 GetFxStatus record i4=4 trap trap", noNamed},
      // The platform's own taking of named arguments: one whose identifier is no
      // parameter's is never read, nor is one after a first that does not convert.
      {"-named 1 -ids 5 SetFunToastShowReg i4=1 trap", badCount},
      {"-named 1 -ids 0 SetFunToastShowReg trap unknown", mismatch + "0"},
      {"-named 2 -ids 1,0 SetFunToastShowReg i4=1 i4=2", reached},
      {"-named 1 -ids 1 SetFunToastShowReg var:nullref:i4 i4=1", noNamed},
      {"-named 1 -ids 1 SetFunToastShowReg trap", badCount},
      // The last parameter also goes by the identifier of a property's value.
      {"-named 1 -ids -3 SetFunToastShowReg i4=1 var:nullref:i4", noNamed},
      {"-named 1 -ids -3 GetFunNum var:nullref:i4", noNamed},
      // Fewer than the method takes: the platform reads those that came.
      {"SetFunToastShowReg i4=1", badCount},
      {"-named 1 -ids 0 SetFunToastShowReg i4=1", badCount},
      {"SetFunToastShowReg unknown", mismatch + "0"},
  };
  ExpectAnswers(cases);
}

// A call that is no method's (a property's), or of a member that the library
// does not have (IDispatch's own included), goes to the platform, which
// refuses it before it reads an argument: the forms that the methods' calls
// are screened for get its answer too.
TEST_F(HubRawCalls, CallsOfNoMethodGetThePlatformsAnswer) {
  const std::string noMember = "hr 0x80020003 scode 0x00000000 argerr 65535";
  const std::string invalid = "hr 0x80070057 scode 0x00000000 argerr 65535";
  const Case cases[] = {
      {"-flags 2 GetFunNum var:nullref:i4", noMember},
      {"-flags 4 -rgvarg-null SetFunToastShowReg i4=1 i4=1", noMember},
      {"-rgvarg-null #6 i4=1", noMember},
      {"-named 1 #0 i4=1", noMember},
      {"#99 var:nullref:i4", noMember},
      {"-rgvarg-null #1610678275 i4=1 i4=1 i4=1 i4=1 i4=1 i4=1 i4=1 i4=1", noMember},
      // More named arguments than arguments: refused before the member is looked up.
      {"-named 2 #99 i4=1", invalid},
      {"-named 2 #1610612737 i4=1", invalid},
      // Neither reads an argument.
      {"-flags 2 GetFunNum trap", noMember},
      {"-flags 4 SetFunToastShowReg trap trap", noMember},
      {"#99 trap", noMember},
      {"-named 2 #99 trap", invalid},
  };
  ExpectAnswers(cases);
}

// GetIDsOfNames without the array of names, or without the one for the
// identifiers that it is asked to fill.
TEST_F(HubRawCalls, NamesAskedForWithoutTheirArraysAreRefused) {
  const Case cases[] = {
      {"-names -names-null GetFunNum", "hr 0x80070057 ids -1"},
      {"-names -ids-null GetFunNum", "hr 0x80070057 ids -1"},
      {"-names -names-null", "hr 0x80070057 ids"},
      {"-names GetFunNum plFunNum", "hr 0x00000000 ids 1 0"},
      {"-names SetFunToastShowReg lIndex lShowToast", "hr 0x00000000 ids 5 0 1"},
      {"-names GetFunNumber", "hr 0x80020006 ids -1"},
      // None asked for: nothing is written, and the name is looked up all the same.
      {"-names -ids-null -count 0 GetFunNum", "hr 0x00000000 ids -1"},
      {"-names -ids-null -count 0 GetFunNumber", "hr 0x80020006 ids -1"},
  };
  ExpectAnswers(cases);
}
}  // namespace
