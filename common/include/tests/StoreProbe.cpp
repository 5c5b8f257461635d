// A program that uses the store as the deliverables do, from its own folder.
//   read FILE SECTION POLICY NAME   opens a handle and reads one string:
//                                   "open=0|1", then "read=1 value=TEXT",
//                                   "read=0" or "throw=MESSAGE"
//   create FILE SECTION NAME TEXT   creates the key and writes one string:
//                                   "create=0|1", then "set=0|1"
// Output is UTF-8, one line per result.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "Storage"

namespace {

void Print(const std::wstring& text) {
  std::wstring line = text + L"\n";
  int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring cmd = argc > 1 ? argv[1] : L"";
  if (cmd == L"read" && argc == 6) {
    StorageHandle iniStorage = OpenIniStorage(argv[2], argv[3], static_cast<StorageErrorPolicy>(_wtoi(argv[4])));
    Print(iniStorage.IsOpen() ? L"open=1" : L"open=0");
    std::wstring text;
    try {
      if (iniStorage.Read(argv[5], text)) {
        Print(L"read=1 value=" + text);
      } else {
        Print(L"read=0");
      }
    } catch (const storage::StorageException& e) {
      Print(std::wstring(L"throw=") + e.GetErrorText());
    }
    return 0;
  }
  if (cmd == L"create" && argc == 6) {
    storage::IniFileStorage store;
    bool created = store.Create(argv[2], argv[3]);
    Print(created ? L"create=1" : L"create=0");
    if (created) Print(store.SetStringValue(argv[4], argv[5]) ? L"set=1" : L"set=0");
    return 0;
  }
  return 2;
}
