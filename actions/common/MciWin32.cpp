// The real MCI calls (kept apart from SystemWin32.cpp so that only a program
// that uses MCI imports winmm).
#include "PlatformApi.h"

namespace actions {
namespace {

class Win32Mci final : public MciApi {
 public:
  MCIERROR mciSendStringW(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND callback) override {
    return ::mciSendStringW(command, returnString, returnLength, callback);
  }
  BOOL mciGetErrorStringW(MCIERROR error, LPWSTR text, UINT length) override {
    return ::mciGetErrorStringW(error, text, length);
  }
};

}  // namespace

MciApi& Mci() {
  static Win32Mci instance;
  return instance;
}

}  // namespace actions
