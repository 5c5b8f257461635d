// Stands in for the Windows Installer in the test of the wait: notes its
// command line in "installer.log" beside itself, stays while the file "hold"
// beside it exists (a minute at most), writes "done" and ends.
#include <windows.h>

#include <string>

namespace {

std::wstring Folder() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring p(self, n);
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

void WriteWhole(const std::wstring& path, const std::wstring& text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(f);
}

}  // namespace

int wmain() {
  const std::wstring folder = Folder();
  WriteWhole(folder + L"installer.log", GetCommandLineW());
  for (int i = 0; i < 1200 && GetFileAttributesW((folder + L"hold").c_str()) != INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(50);
  }
  WriteWhole(folder + L"done", L"done");
  return 0;
}
