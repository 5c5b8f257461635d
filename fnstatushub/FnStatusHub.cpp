// The DLL: its module object, its entry function and its four exports.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <new>

#include "FnStatusHub_h.h"
#include "FunStatus.h"
#include "UniqueHandle.h"
#include "com/ComModule.h"
#include "com/ComObject.h"
#include "com/Registrar.h"
#include "com/TypeLibReg.h"
#include "resource.h"

namespace {

// Put in place of APPID in both registration resources; the module's path is put in place of
// MODULE.
const wchar_t kAppId[] = L"{A3F7AD48-8B05-4E62-9B25-5903DA16D8CC}";

// The module of FnStatusHub: its one class, FunStatus, and its registration.
class CFnStatusHubModule : public ComModule {
 public:
  // S_FALSE keeps the DLL loaded while ComModule still counts locks.
  HRESULT DllCanUnloadNow() { return GetLockCount() == 0 ? S_OK : S_FALSE; }

  HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // FunStatus is the only class served; any other CLSID is refused before a factory is made.
    if (!IsEqualCLSID(rclsid, CLSID_FunStatus)) return CLASS_E_CLASSNOTAVAILABLE;
    ComClassFactory* pFactory = _GetFactory();
    if (pFactory == nullptr) return E_OUTOFMEMORY;
    // The module keeps its own reference to the factory; QueryInterface adds the caller's.
    return pFactory->QueryInterface(riid, ppv);
  }

  HRESULT DllRegisterServer() {
    LCID lcidSaved = GetThreadLocale();
    // The scripts and type library are registered under the system default locale, not the calling
    // thread's. The saved locale is restored after any failure, because later steps are skipped
    // rather than returned from.
    SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
    CRegScript script;
    HRESULT hr = _MakeScript(&script);
    if (SUCCEEDED(hr)) hr = script.RunResource(GetModuleInstance(), IDR_FNSTATUSHUB, true);
    // FunStatus declares no component categories.
    if (SUCCEEDED(hr)) hr = script.RunResource(GetModuleInstance(), IDR_FUNSTATUS, true);
    if (SUCCEEDED(hr)) hr = RegisterModuleTypeLib(GetModuleInstance());
    SetThreadLocale(lcidSaved);
    return hr;
  }

  HRESULT DllUnregisterServer() {
    LCID lcidSaved = GetThreadLocale();
    SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
    CRegScript script;
    HRESULT hr = _MakeScript(&script);
    // Undoes the registration in the reverse order: FunStatus first, then the type library, then
    // the hub's own entries.
    if (SUCCEEDED(hr)) hr = script.RunResource(GetModuleInstance(), IDR_FUNSTATUS, false);
    if (SUCCEEDED(hr)) hr = UnRegisterModuleTypeLib(GetModuleInstance());
    if (SUCCEEDED(hr)) hr = script.RunResource(GetModuleInstance(), IDR_FNSTATUSHUB, false);
    SetThreadLocale(lcidSaved);
    return hr;
  }

  // At unload: the module's own reference to its class factory.
  void Term() {
    // The atomic swap lets only one caller take the pointer, so the module's reference is released
    // at most once.
    ComClassFactory* pFactory = static_cast<ComClassFactory*>(InterlockedExchangePointer(
        reinterpret_cast<void* volatile*>(&m_pFactory), nullptr));
    if (pFactory != nullptr) pFactory->Release();
  }

 private:
  HRESULT _MakeScript(CRegScript* pScript) {
    wchar_t szModule[MAX_PATH];
    HRESULT hr = GetModulePath(szModule, MAX_PATH);
    if (FAILED(hr)) return hr;
    try {
      // AddReplacement may throw bad_alloc; it becomes E_OUTOFMEMORY so no exception leaves the
      // export.
      pScript->AddReplacement(L"MODULE", szModule);
      pScript->AddReplacement(L"APPID", kAppId);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  ComClassFactory* _GetFactory() {
    ComClassFactory* pFactory = m_pFactory;
    if (pFactory != nullptr) return pFactory;
    // Two threads may both get here with no factory yet. Each one builds its own.
    auto created = ComPtr<ComClassFactory>::Attach(new (std::nothrow) ComClassFactory(&CFunStatus::CreateInstance));
    if (!created) return nullptr;
    // Publishes the new factory only if the slot is still empty. The loser's created pointer goes
    // out of scope and drops its own factory.
    void* pPrevious = InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&m_pFactory),
                                                        created.get(), nullptr);
    // Another thread's factory came first: this one goes again.
    if (pPrevious != nullptr) return static_cast<ComClassFactory*>(pPrevious);
    return created.release();  // the module's reference
  }

  // Null until the first DllGetClassObject; it holds one reference from then until Term.
  ComClassFactory* volatile m_pFactory = nullptr;
};

CFnStatusHubModule g_Module;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    g_Module.SetModuleInstance(hInstance);
    // The module needs no thread attach or detach calls; it acts only at process attach and
    // detach.
    DisableThreadLibraryCalls(hInstance);
  } else if (dwReason == DLL_PROCESS_DETACH) {
    g_Module.Term();
  }
  return TRUE;
}

STDAPI DllCanUnloadNow() { return g_Module.DllCanUnloadNow(); }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return g_Module.DllGetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer() { return g_Module.DllRegisterServer(); }

STDAPI DllUnregisterServer() { return g_Module.DllUnregisterServer(); }
