// ToastLink: creates the Start-menu shortcut that carries an application's
// AppUserModelID, from "AppShortcut.ini" beside the executable. Shows nothing,
// reads no command line, always ends with exit code 0; failures go to the log.
#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <new>
#include <stdexcept>
#include <string>

#include "ComCreate.h"
#include "DbgLog.h"
#include "ShortcutPath.h"
#include "Storage"
#include "UniqueHandle.h"

namespace {

// The AppUserModelID property of a shell link: {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5.
const PROPERTYKEY kAppUserModelIdKey = {
    {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};

// COM for this thread, for the life of the object; uninitialised only when the
// initialisation succeeded.
class ComApartment {
 public:
  ComApartment() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialized_;
};

// A PROPVARIANT cleared on every way out.
class PropValue {
 public:
  PropValue() { PropVariantInit(&value_); }
  ~PropValue() { PropVariantClear(&value_); }
  PropValue(const PropValue&) = delete;
  PropValue& operator=(const PropValue&) = delete;

  PROPVARIANT& get() { return value_; }

 private:
  PROPVARIANT value_;
};

bool IsEmpty(const wchar_t* text) { return text == nullptr || text[0] == L'\0'; }

// The shell-link steps in order; the first failure ends them.
HRESULT SaveShellLink(const wchar_t* fullPath, const wchar_t* target, const wchar_t* arguments,
                      const wchar_t* appId) {
  ComPtr<IShellLinkW> link;
  ComPtr<IPropertyStore> store;
  ComPtr<IPersistFile> file;
  PropValue value;

  HRESULT hr = CreateComInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void());
  if (SUCCEEDED(hr)) hr = link->SetPath(target);
  if (SUCCEEDED(hr)) hr = link->SetArguments(arguments);
  if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPropertyStore, store.put_void());
  if (SUCCEEDED(hr)) {
    hr = SHStrDupW(appId, &value.get().pwszVal);
    if (SUCCEEDED(hr)) {
      value.get().vt = VT_LPWSTR;
      hr = store->SetValue(kAppUserModelIdKey, value.get());
    }
  }
  if (SUCCEEDED(hr)) hr = store->Commit();
  if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPersistFile, file.put_void());
  if (SUCCEEDED(hr)) hr = file->Save(fullPath, TRUE);
  return hr;
}

}  // namespace

// Creates the shortcut `shortcutPath` (relative to the fixed Start-menu folder)
// to `target` with `arguments` (null counts as empty) and the AppUserModelID
// `appId`. Missing folders are created and stay after a later failure.
HRESULT createToastLink(const wchar_t* shortcutPath, const wchar_t* target, const wchar_t* arguments,
                        const wchar_t* appId) {
  LOG_SCOPE();
  if (IsEmpty(shortcutPath)) {
    LOG_ERROR_CODE(E_INVALIDARG);
    return E_INVALIDARG;
  }
  if (IsEmpty(target)) {
    LOG_ERROR_CODE(E_INVALIDARG);
    return E_INVALIDARG;
  }
  if (IsEmpty(appId)) {
    LOG_ERROR_CODE(E_INVALIDARG);
    return E_INVALIDARG;
  }
  // Nothing is made for a path that would leave the folder or not fit whole.
  wchar_t fullPath[kShortcutPathChars];
  if (!MakeShortcutPath(shortcutPath, fullPath)) {
    LOG_ERROR_CODE(E_INVALIDARG);
    return E_INVALIDARG;
  }

  ComApartment apartment;

  wchar_t folder[kShortcutPathChars];
  wcscpy(folder, fullPath);
  PathRemoveFileSpecW(folder);
  if (!PathFileExistsW(folder)) {
    int error = SHCreateDirectoryExW(nullptr, folder, nullptr);
    if (error != 0) {
      HRESULT hr = HRESULT_FROM_WIN32(static_cast<unsigned long>(error));
      LOG_ERROR_CODE(hr);
      return hr;
    }
  }
  HRESULT hr = SaveShellLink(fullPath, target, arguments ? arguments : L"", appId);
  if (FAILED(hr)) LOG_ERROR_CODE(hr);
  return hr;
}

// Reads the four values of "AppShortcut.ini" and creates the shortcut.
HRESULT DoCreateToastLink() {
  std::wstring shortcutPath;
  std::wstring target;
  std::wstring arguments;
  std::wstring appId;
  {
    StorageHandle iniStorage = OpenIniStorage(L"AppShortcut.ini", L"AppShortcut", ReportByResult);
    ASSERT(iniStorage.IsOpen());
    if (!iniStorage.Read(L"ShortcutPath", shortcutPath) || !iniStorage.Read(L"Target", target) ||
        !iniStorage.Read(L"Arguments", arguments) || !iniStorage.Read(L"AppID", appId)) {
      LOG_ERROR_CODE(E_FAIL);
      return E_FAIL;
    }
  }
  LOG_RETURN_IF_FAILED(createToastLink(shortcutPath.c_str(), target.c_str(), arguments.c_str(), appId.c_str()));
  return S_OK;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Exhausted memory or an impossible size in the storage still ends in a log
  // line and exit code 0.
  try {
    DoCreateToastLink();
  } catch (const std::bad_alloc&) {
    LOG_ERROR_CODE(E_OUTOFMEMORY);
  } catch (const std::exception&) {
    LOG_ERROR_CODE(E_INVALIDARG);
  } catch (...) {
    LOG_ERROR_CODE(E_FAIL);
  }
  return 0;
}
