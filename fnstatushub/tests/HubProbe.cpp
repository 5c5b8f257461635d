// A host of the hub for tests that need it in a folder of their own: creates
// FunStatus from the DLL named on the command line, prints how many features
// it keeps and ends with that number (1000 and more when creation fails).
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "FnStatusHub_h.h"

typedef HRESULT(STDAPICALLTYPE* PFN_DllGetClassObject)(REFCLSID, REFIID, void**);

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 1000;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1001;
  HMODULE hHub = LoadLibraryW(argv[1]);
  if (hHub == nullptr) return 1002;
  auto pfn = reinterpret_cast<PFN_DllGetClassObject>(reinterpret_cast<void*>(GetProcAddress(hHub, "DllGetClassObject")));
  IClassFactory* pFactory = nullptr;
  if (pfn == nullptr || FAILED(pfn(CLSID_FunStatus, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)))) return 1003;
  IFunStatus* pStatus = nullptr;
  HRESULT hr = pFactory->CreateInstance(nullptr, IID_IFunStatus, reinterpret_cast<void**>(&pStatus));
  pFactory->Release();
  if (FAILED(hr)) return 1004;
  LONG count = -1;
  pStatus->GetFunNum(&count);
  pStatus->Release();
  printf("count %ld\n", count);
  return static_cast<int>(count);
}
