// A host of the hotkey plug-in: loads "Hotkey\RadioKey.dll" beside itself by
// full path, as the hub does, and makes the calls its arguments name, printing
// one line per call:
//   load | free               LoadLibrary (resolving the seven exports by name) | FreeLibrary
//   init                      InitializeHotkeyDll(null, zeroed word)
//   get | get-null            GetCurrentItem(item preset to 0x77, zeroed word) | with a null item
//   select:<n> | focus:<n>    SelectItem / FocusItem(n, zeroed word)
//   display                   GetDisplayItemInfo(zeroed, zeroed, the word given to init)
//   final                     FinalizeHotkeyDll
//   dual | dual-null          IsDualBrtCtrl(word preset to 0x55) | (null)
//   ordinals                  the export directory's library name and number of names, and the
//                             exports resolved by ordinal compared with those by name
//   key+ | key-               creates | deletes the all-in-one test's battery key
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

using Init = int32_t (*)(void*, void*);
using Get = int32_t (*)(int32_t*, void*);
using Select = int32_t (*)(uint32_t, void*);
using Display = int32_t (*)(void*, void*, void*);
using Final = int32_t (*)();
using Dual = int32_t (*)(void*);

const char* const kNames[] = {"InitializeHotkeyDll", "GetCurrentItem", "SelectItem", "GetDisplayItemInfo",
                              "FinalizeHotkeyDll",   "FocusItem",      "IsDualBrtCtrl"};
const wchar_t kBatteryKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A";

HMODULE g_module = nullptr;
FARPROC g_exports[7] = {};
uint32_t g_initWord = 0;

template <typename F>
F Export(int ordinal) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(g_exports[ordinal - 1]));
}

bool Load() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dll(path, n);
  dll = dll.substr(0, dll.rfind(L'\\') + 1) + L"Hotkey\\RadioKey.dll";
  g_module = LoadLibraryW(dll.c_str());
  if (!g_module) {
    std::printf("load=error:%lu\n", GetLastError());
    return false;
  }
  for (int i = 0; i < 7; ++i) {
    g_exports[i] = GetProcAddress(g_module, kNames[i]);
    if (!g_exports[i]) {
      std::printf("load=missing:%s\n", kNames[i]);
      return false;
    }
  }
  std::printf("load=ok\n");
  return true;
}

void Run(const std::wstring& command) {
  bool needsModule = command != L"load" && command != L"key+" && command != L"key-";
  if (needsModule && !g_module) {
    std::printf("%ls=not-loaded\n", command.c_str());
    return;
  }
  uint32_t word = 0;
  if (command == L"load") {
    Load();
  } else if (command == L"free") {
    std::printf("free=%d\n", FreeLibrary(g_module) ? 1 : 0);
    g_module = nullptr;
  } else if (command == L"init") {
    g_initWord = 0;
    std::printf("init=%d\n", Export<Init>(1)(nullptr, &g_initWord));
  } else if (command == L"get") {
    int32_t item = 0x77;
    int32_t r = Export<Get>(2)(&item, &word);
    std::printf("get=%d item=0x%x word=%u\n", r, static_cast<unsigned>(item), word);
  } else if (command == L"get-null") {
    std::printf("get=%d\n", Export<Get>(2)(nullptr, &word));
  } else if (command.rfind(L"select:", 0) == 0 || command.rfind(L"focus:", 0) == 0) {
    bool focus = command[0] == L'f';
    auto item = static_cast<uint32_t>(wcstoul(command.c_str() + command.find(L':') + 1, nullptr, 0));
    int32_t r = Export<Select>(focus ? 6 : 3)(item, &word);
    std::printf("%s=%d word=%u\n", focus ? "focus" : "select", r, word);
  } else if (command == L"display") {
    uint32_t a = 0, b = 0;
    int32_t r = Export<Display>(4)(&a, &b, &g_initWord);
    std::printf("display=%d words=%u,%u,%u\n", r, a, b, g_initWord);
  } else if (command == L"final") {
    std::printf("final=%d\n", Export<Final>(5)());
  } else if (command == L"dual") {
    uint32_t value = 0x55;
    int32_t r = Export<Dual>(7)(&value);
    std::printf("dual=%d value=0x%x\n", r, value);
  } else if (command == L"dual-null") {
    std::printf("dual=%d\n", Export<Dual>(7)(nullptr));
  } else if (command == L"ordinals") {
    bool same = true;
    for (int i = 1; i <= 7; ++i) {
      same = same && GetProcAddress(g_module, MAKEINTRESOURCEA(i)) == g_exports[i - 1];
    }
    // The library name recorded in the export directory.
    auto* base = reinterpret_cast<const BYTE*>(g_module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        base + nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    std::printf("name=%s names=%lu ", reinterpret_cast<const char*>(base + dir->Name), dir->NumberOfNames);
    std::printf("ordinals=%s ordinal8=%s GetCustomItemText=%s\n", same ? "same" : "differ",
                GetProcAddress(g_module, MAKEINTRESOURCEA(8)) ? "found" : "none",
                GetProcAddress(g_module, "GetCustomItemText") ? "found" : "none");
  } else if (command == L"key+") {
    HKEY key;
    LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBatteryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (r == ERROR_SUCCESS) RegCloseKey(key);
    std::printf("key+=%ld\n", r);
  } else if (command == L"key-") {
    std::printf("key-=%ld\n", RegDeleteKeyW(HKEY_LOCAL_MACHINE, kBatteryKey));
  } else {
    std::printf("%ls=unknown\n", command.c_str());
  }
  std::fflush(stdout);
}

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* e) {
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A crash in the plug-in ends the host at once with its exception code
  // (Wine would start its debugger and wait).
  SetUnhandledExceptionFilter(EndOnCrash);
  for (int i = 1; i < argc; ++i) Run(argv[i]);
  return 0;
}
