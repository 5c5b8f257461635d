// The real device-handle calls.
#include "DeviceApi.h"

namespace device {
namespace {

// Each method forwards its arguments unchanged to the global Win32 function of the same name; the
// :: qualifier is needed because an unqualified call inside the class would find the member itself
// and recurse.
class Win32Io final : public IoApi {
 public:
  HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override {
    return ::CreateFileW(path, access, share, security, disposition, flags, templateFile);
  }
  HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override {
    return ::CreateFileA(path, access, share, security, disposition, flags, templateFile);
  }
  BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       LPDWORD returned, LPOVERLAPPED overlapped) override {
    return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
  }
  BOOL CloseHandle(HANDLE device) override { return ::CloseHandle(device); }
  void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

// One process-wide instance, made at the first call; callers reach the real calls through the
// IoApi interface.
IoApi& Io() {
  static Win32Io instance;
  return instance;
}

}  // namespace device
