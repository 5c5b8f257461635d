// Test builds of ToastLink link this in place of the platform's object creation.
// The shell link it hands out wraps the real one and notes every call, with its
// values, in "linkcalls.txt" beside the executable (UTF-8, one line per call,
// fields separated by TAB), then passes the call on, so the shortcut is still
// written. "linkscript.txt" beside the executable may ask for:
//   fail <call> <hresult>   the call (first field of its journal line) returns
//                           the hresult without reaching the real link
//   mta                     the main thread enters the multi-threaded apartment
//                           before the program starts; at exit the journal
//                           notes "Apartment kept" or "Apartment gone"
#include <windows.h>
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "ComCreate.h"
#include "support/Text.h"

namespace {

// Both the journal and the script are looked up beside the running executable, so each copied test
// program keeps its own pair of files.
std::wstring ExeFolder() { return support::FolderOf(support::ModulePath()); }

using support::Utf8;

// A null string is journalled as "(null)", so it stays distinct from an empty one.
std::wstring Text(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(L"(null)"); }

// Gives the braced text form of the GUID; 40 characters hold the form's 38 plus its terminator.
std::wstring Guid(REFGUID g) {
  wchar_t buf[40];
  StringFromGUID2(g, buf, 40);
  return buf;
}

// Lower-case hexadecimal with a 0x prefix; for example CLSCTX_INPROC_SERVER (1) becomes "0x1", the
// form the tests compare against.
std::wstring Hex(unsigned long v) {
  wchar_t buf[16];
  _snwprintf(buf, 16, L"0x%lx", v);
  return buf;
}

// Opens, appends and closes for every line, so lines already written stay in the file whenever the
// process ends; if the file cannot be opened, the line is dropped.
void Journal(const std::wstring& line) {
  std::string bytes = Utf8(line) + "\r\n";
  HANDLE f = CreateFileW((ExeFolder() + L"linkcalls.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                         OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

// Parsed once from linkscript.txt; a missing file leaves both members empty or false, so every
// call passes through.
struct Script {
  // Maps a call name, as it stands in the first journal field, to the HRESULT it returns; a second
  // fail line for the same call replaces the first.
  std::map<std::wstring, HRESULT> failures;
  bool enterMta = false;

  Script() {
    std::string text;
    // Read in binary mode, so ScriptLines sees the bytes exactly as written, CR LF included.
    if (FILE* f = _wfopen((ExeFolder() + L"linkscript.txt").c_str(), L"rb")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      fclose(f);
    }
    for (const auto& line : support::ScriptLines(text)) {
      if (line.kind() == "fail" && line.size() >= 2) {
        // The code is read as hexadecimal, with or without 0x: "fail Commit 0x80004005" stores
        // E_FAIL under "Commit". Text that is not hex gives 0, which still skips the real call.
        failures[support::FromUtf8(line[0])] = static_cast<HRESULT>(std::strtoul(line[1].c_str(), nullptr, 16));
      } else if (line.kind() == "mta") {
        enterMta = true;
      }
    }
  }

  // Notes the call; false with `hr` set when the script makes it fail.
  bool Fails(const std::wstring& call, const std::wstring& values, HRESULT* hr) const {
    // The line is written before the script is consulted, so a failing call still takes its place
    // in the journal; a call without values is journalled as just its name.
    Journal(values.empty() ? call : call + L"\t" + values);
    auto it = failures.find(call);
    if (it == failures.end()) return false;
    *hr = it->second;
    return true;
  }
};

// Built on first use, so the global below can reach it whatever order globals are constructed in.
const Script& TheScript() {
  static const Script script;
  return script;
}

// Registered with atexit, so it runs after wWinMain has returned and ToastLink's own apartment
// object has already been destroyed.
void NoteApartmentAtExit() {
  // Still in the apartment entered at start: a second entry only counts up.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Only S_FALSE shows the thread still in the multi-threaded apartment; S_OK or a mode-change
  // error is noted as gone.
  Journal(hr == S_FALSE ? L"Apartment kept" : L"Apartment gone");
}

// Its constructor runs before wWinMain, so ToastLink's later CoInitialize meets an apartment it
// did not enter and is refused.
struct ApartmentAtStart {
  ApartmentAtStart() {
    // The exit check is registered only when entering succeeded; this entry is never undone here.
    if (TheScript().enterMta && SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) atexit(NoteApartmentAtExit);
  }
} g_apartmentAtStart;

// The shared body of every recorded method. `expr` is evaluated only when no failure is scripted,
// so a failed call never reaches the wrapped object.
#define PASS_ON(call, values, expr)                         \
  do {                                                      \
    HRESULT hr_;                                            \
    if (TheScript().Fails(call, values, &hr_)) return hr_;  \
    return (expr);                                          \
  } while (0)

// One object answers for all three interfaces, so queries between them return this wrapper and
// every call on any of them is journalled.
class RecordingLink final : public IShellLinkW, public IPropertyStore, public IPersistFile {
 public:
  // Takes over the caller's reference to `inner`, released in the destructor; refs_ starts at 0,
  // so the creator must AddRef before handing the object out.
  explicit RecordingLink(IShellLinkW* inner) : link_(inner) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr;
    // A scripted failure leaves *out null, and the journal name carries the queried GUID.
    if (TheScript().Fails(L"QueryInterface:" + Guid(iid), L"", &hr)) return hr;
    return Query(iid, out);
  }

  // The answer to a query, unrecorded.
  HRESULT Query(REFIID iid, void** out) {
    HRESULT hr;
    *out = nullptr;
    // IUnknown is always answered through the IShellLinkW base, so identity queries get the same
    // pointer.
    if (iid == IID_IUnknown || iid == IID_IShellLinkW) {
      *out = static_cast<IShellLinkW*>(this);
    } else if (iid == IID_IPropertyStore) {
      // The wrapped link's property store is fetched once and cached; if the real link refuses,
      // its code is returned and the wrapper claims nothing.
      if (!store_) {
        hr = link_->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store_));
        if (FAILED(hr)) return hr;
      }
      *out = static_cast<IPropertyStore*>(this);
    } else if (iid == IID_IPersistFile || iid == IID_IPersist) {
      // IPersist is served by the IPersistFile cast, which derives from it.
      if (!file_) {
        hr = link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_));
        if (FAILED(hr)) return hr;
      }
      *out = static_cast<IPersistFile*>(this);
    } else {
      // Any other interface is refused without asking the wrapped link.
      return E_NOINTERFACE;
    }
    // Each successful answer holds a reference for the caller to release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    // At zero the release itself is journalled, giving the tests a final "Released" line, then the
    // object deletes itself and drops its wrapped interfaces.
    if (n == 0) {
      Journal(L"Released");
      delete this;
    }
    return static_cast<ULONG>(n);
  }

  // IShellLinkW
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int size, WIN32_FIND_DATAW* data, DWORD flags) override {
    // Getters journal only their name; their output values are not recorded.
    PASS_ON(L"GetPath", L"", link_->GetPath(file, size, data, flags));
  }
  HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) override {
    PASS_ON(L"GetIDList", L"", link_->GetIDList(list));
  }
  HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE list) override {
    PASS_ON(L"SetIDList", L"", link_->SetIDList(list));
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR name, int size) override {
    PASS_ON(L"GetDescription", L"", link_->GetDescription(name, size));
  }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR name) override {
    PASS_ON(L"SetDescription", Text(name), link_->SetDescription(name));
  }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR dir, int size) override {
    PASS_ON(L"GetWorkingDirectory", L"", link_->GetWorkingDirectory(dir, size));
  }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR dir) override {
    PASS_ON(L"SetWorkingDirectory", Text(dir), link_->SetWorkingDirectory(dir));
  }
  HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR args, int size) override {
    PASS_ON(L"GetArguments", L"", link_->GetArguments(args, size));
  }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR args) override {
    PASS_ON(L"SetArguments", Text(args), link_->SetArguments(args));
  }
  HRESULT STDMETHODCALLTYPE GetHotkey(WORD* key) override { PASS_ON(L"GetHotkey", L"", link_->GetHotkey(key)); }
  HRESULT STDMETHODCALLTYPE SetHotkey(WORD key) override {
    PASS_ON(L"SetHotkey", Hex(key), link_->SetHotkey(key));
  }
  HRESULT STDMETHODCALLTYPE GetShowCmd(int* show) override { PASS_ON(L"GetShowCmd", L"", link_->GetShowCmd(show)); }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int show) override {
    // The show command is cast to unsigned first, so a negative value prints as its
    // two's-complement hex.
    PASS_ON(L"SetShowCmd", Hex(static_cast<unsigned long>(show)), link_->SetShowCmd(show));
  }
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR path, int size, int* index) override {
    PASS_ON(L"GetIconLocation", L"", link_->GetIconLocation(path, size, index));
  }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR path, int index) override {
    // Only the icon path is journalled, not its index.
    PASS_ON(L"SetIconLocation", Text(path), link_->SetIconLocation(path, index));
  }
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR path, DWORD reserved) override {
    PASS_ON(L"SetRelativePath", Text(path), link_->SetRelativePath(path, reserved));
  }
  HRESULT STDMETHODCALLTYPE Resolve(HWND window, DWORD flags) override {
    // Only the flags are journalled, not the window.
    PASS_ON(L"Resolve", Hex(flags), link_->Resolve(window, flags));
  }
  HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) override { PASS_ON(L"SetPath", Text(file), link_->SetPath(file)); }

  // IPropertyStore
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override { PASS_ON(L"GetCount", L"", store_->GetCount(count)); }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
    // Property-store methods use store_, which Query sets before it ever hands out IPropertyStore.
    PASS_ON(L"GetAt", L"", store_->GetAt(index, key));
  }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    PASS_ON(L"GetValue", Guid(key.fmtid) + L" " + std::to_wstring(key.pid), store_->GetValue(key, value));
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
    // Journalled as "{fmtid} pid", TAB, vt, plus the string for VT_LPWSTR (31); the AppUserModelID
    // gives "... 5", TAB, "31", TAB and the ID.
    std::wstring values = Guid(key.fmtid) + L" " + std::to_wstring(key.pid) + L"\t" + std::to_wstring(value.vt);
    if (value.vt == VT_LPWSTR) values += L"\t" + Text(value.pwszVal);
    PASS_ON(L"SetValue", values, store_->SetValue(key, value));
  }
  HRESULT STDMETHODCALLTYPE Commit() override { PASS_ON(L"Commit", L"", store_->Commit()); }

  // IPersistFile
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override { PASS_ON(L"GetClassID", L"", file_->GetClassID(id)); }
  HRESULT STDMETHODCALLTYPE IsDirty() override { PASS_ON(L"IsDirty", L"", file_->IsDirty()); }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR name, DWORD mode) override {
    PASS_ON(L"Load", Text(name), file_->Load(name, mode));
  }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR name, BOOL remember) override {
    // `remember` is journalled as an integer, so TRUE shows as 1.
    PASS_ON(L"Save", Text(name) + L"\t" + std::to_wstring(remember), file_->Save(name, remember));
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR name) override {
    PASS_ON(L"SaveCompleted", Text(name), file_->SaveCompleted(name));
  }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* name) override {
    PASS_ON(L"GetCurFile", L"", file_->GetCurFile(name));
  }

 private:
  // Private, so only Release deletes the object; cached interfaces are released only if a query
  // fetched them.
  ~RecordingLink() {
    if (file_) file_->Release();
    if (store_) store_->Release();
    link_->Release();
  }

  // The reference count, changed only by interlocked operations.
  LONG refs_ = 0;
  IShellLinkW* link_;
  // Null until the first query for the interface.
  IPropertyStore* store_ = nullptr;
  IPersistFile* file_ = nullptr;
};

}  // namespace

// Journals the request and may refuse it; otherwise it creates the real object and hands out a
// recording wrapper around it.
HRESULT CreateComInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object) {
  HRESULT hr;
  std::wstring values = Guid(classId) + L"\t" + (outer ? L"outer" : L"no outer") + L"\t" + Hex(context) + L"\t" +
                        Guid(interfaceId);
  // A scripted failure nulls the out pointer and creates nothing, so the journal holds only this
  // line.
  if (TheScript().Fails(L"CoCreateInstance", values, &hr)) {
    *object = nullptr;
    return hr;
  }
  IShellLinkW* inner = nullptr;
  // The real object is always asked for IShellLinkW, whatever interface was requested; `outer` and
  // `context` are passed on.
  hr = CoCreateInstance(classId, outer, context, IID_IShellLinkW, reinterpret_cast<void**>(&inner));
  if (FAILED(hr)) return hr;
  auto* link = new RecordingLink(inner);
  // This temporary reference keeps the wrapper alive through Query; if Query fails, the Release
  // below brings the count to zero and deletes the wrapper together with the real link.
  link->AddRef();
  // The creation's own query is not one the program makes.
  hr = link->Query(interfaceId, object);
  link->Release();
  // On success the caller holds the only remaining reference.
  return hr;
}
