// Makes one late-bound call of FunStatus in a process of its own, so that a
// call that brings its caller down shows as this process's end, and prints
// its answer: "hr 0x... scode 0x... argerr N" (scode for DISP_E_EXCEPTION,
// argerr as the call left it, 65535 when untouched). Exit code 0 once the
// call has returned, 1000 and more when it could not be made.
//
//   hubcall [-argerr-null] [-rgvarg-null] [-past N] [-named N [-ids I,...]] [-flags N] <method> [argument ...]
//   hubcall -names [-names-null] [-ids-null] [-count N] [name ...]
//
// -argerr-null  no puArgErr is passed
// -rgvarg-null  the arguments are counted but their array is null
// -past N       N more arguments are counted than given: the array ends
//               where memory that can be neither read nor written begins,
//               and holds the given ones as the last
// -named N      the last N arguments are named, without their identifiers
// -ids I,...    with these identifiers, the last argument's first
// -flags N      the call's flags, DISPATCH_METHOD unless given
// The method by its name, or "#N" for the dispatch identifier N; the
// arguments in the method's order, as DispArgMaker.h writes them.
//
// -names asks for the identifiers of the names instead and prints
// "hr 0x... ids N ..."; -names-null and -ids-null pass null for either array,
// -count N asks for N names, whatever the number given.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DispArgMaker.h"
#include "FnStatusHub_h.h"

namespace {

// The type library's FxStatus record, or null.
IRecordInfo* FxStatusInfo() {
  IRecordInfo* found = nullptr;
  ITypeLib* lib = nullptr;
  if (FAILED(LoadRegTypeLib(LIBID_FnStatusHubLib, 1, 0, 0, &lib))) return nullptr;
  for (UINT i = 0; i < lib->GetTypeInfoCount() && found == nullptr; ++i) {
    TYPEKIND kind;
    ITypeInfo* type = nullptr;
    if (SUCCEEDED(lib->GetTypeInfoType(i, &kind)) && kind == TKIND_RECORD && SUCCEEDED(lib->GetTypeInfo(i, &type))) {
      GetRecordInfoFromTypeInfo(type, &found);
      type->Release();
    }
  }
  lib->Release();
  return found;
}

// The identifiers of the names, as GetIDsOfNames gives them.
int AskIds(IDispatch* dispatch, std::vector<std::wstring> options, std::vector<LPOLESTR> names, UINT count) {
  bool namesNull = false;
  bool idsNull = false;
  for (const std::wstring& option : options) {
    if (option == L"-names-null") {
      namesNull = true;
    } else if (option == L"-ids-null") {
      idsNull = true;
    } else {
      return 1000;
    }
  }
  std::vector<DISPID> ids(names.size() + 1, DISPID_UNKNOWN);
  if (count > names.size()) return 1000;
  HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, namesNull ? nullptr : names.data(), count, LOCALE_USER_DEFAULT,
                                       idsNull ? nullptr : ids.data());
  printf("hr 0x%08lx ids", static_cast<unsigned long>(hr));
  for (size_t k = 0; k < names.size(); ++k) printf(" %ld", static_cast<long>(ids[k]));
  printf("\n");
  fflush(stdout);
  return 0;
}

IDispatch* MakeFunStatus() {
  IDispatch* dispatch = nullptr;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return nullptr;
  if (FAILED(CoCreateInstance(CLSID_FunStatus, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&dispatch)))) {
    return nullptr;
  }
  return dispatch;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wstring(argv[1]) == L"-names") {
    std::vector<std::wstring> options;
    std::vector<LPOLESTR> names;
    long count = -1;
    for (int k = 2; k < argc; ++k) {
      if (std::wstring(argv[k]) == L"-count" && k + 1 < argc) {
        count = wcstol(argv[++k], nullptr, 10);
      } else if (argv[k][0] == L'-') {
        options.push_back(argv[k]);
      } else {
        names.push_back(argv[k]);
      }
    }
    IDispatch* dispatch = MakeFunStatus();
    return dispatch != nullptr
               ? AskIds(dispatch, options, names, count < 0 ? static_cast<UINT>(names.size()) : static_cast<UINT>(count))
               : 1003;
  }
  bool argErrNull = false;
  bool rgvargNull = false;
  UINT past = 0;
  UINT named = 0;
  std::vector<DISPID> ids;
  WORD flags = DISPATCH_METHOD;
  int i = 1;
  for (; i < argc && argv[i][0] == L'-'; ++i) {
    std::wstring option = argv[i];
    if (option == L"-argerr-null") {
      argErrNull = true;
    } else if (option == L"-rgvarg-null") {
      rgvargNull = true;
    } else if (option == L"-past" && i + 1 < argc) {
      past = static_cast<UINT>(wcstoul(argv[++i], nullptr, 10));
    } else if (option == L"-named" && i + 1 < argc) {
      named = static_cast<UINT>(wcstoul(argv[++i], nullptr, 10));
    } else if (option == L"-ids" && i + 1 < argc) {
      for (wchar_t* p = argv[++i];; ++p) {
        wchar_t* end = nullptr;
        ids.push_back(static_cast<DISPID>(wcstol(p, &end, 10)));
        if (end == p) return 1000;
        p = end;
        if (*p != L',') break;
      }
    } else if (option == L"-flags" && i + 1 < argc) {
      flags = static_cast<WORD>(wcstoul(argv[++i], nullptr, 0));
    } else {
      return 1000;
    }
  }
  if (i >= argc) return 1000;
  const wchar_t* method = argv[i++];
  IDispatch* dispatch = MakeFunStatus();
  if (dispatch == nullptr) return 1003;
  hubtest::DispArgMaker maker(FxStatusInfo());
  const size_t given = static_cast<size_t>(argc - i);
  // The arguments end a page that the next one, unreadable, follows.
  auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
  if (pages == nullptr || given * sizeof(VARIANTARG) > 4096 ||
      VirtualAlloc(pages, 4096, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    return 1001;
  }
  VARIANTARG* args = reinterpret_cast<VARIANTARG*>(pages + 4096) - given;
  for (size_t k = 0; k < given; ++k) {
    // Last first, as DISPPARAMS holds them.
    if (!maker.Make(argv[argc - 1 - k], &args[k])) return 1002;
  }
  LPOLESTR names[] = {const_cast<LPOLESTR>(method)};
  DISPID id = DISPID_UNKNOWN;
  if (method[0] == L'#') {
    id = static_cast<DISPID>(wcstol(method + 1, nullptr, 10));
  } else if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
    return 1004;
  }

  if (!ids.empty() && ids.size() != named) return 1000;
  DISPPARAMS params = {rgvargNull || given + past == 0 ? nullptr : args, ids.empty() ? nullptr : ids.data(),
                       static_cast<UINT>(given + past), named};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep = {};
  UINT argErr = 0xFFFF;
  HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &excep,
                                argErrNull ? nullptr : &argErr);
  printf("hr 0x%08lx scode 0x%08lx argerr %u\n", static_cast<unsigned long>(hr),
         static_cast<unsigned long>(hr == DISP_E_EXCEPTION ? excep.scode : 0), argErr);
  fflush(stdout);
  dispatch->Release();
  return 0;
}
