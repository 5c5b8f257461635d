// The real MCI calls, bound from the system folder's winmm.dll at their first
// use (kept apart from SystemWin32.cpp so that only a program that uses MCI
// links them).
#include "PlatformApi.h"
#include "SystemLibrary.h"

namespace actions {
namespace {

struct MciFunctions {
  decltype(&::mciSendStringW) sendString = nullptr;
  decltype(&::mciGetErrorStringW) getErrorString = nullptr;
};

const MciFunctions& Bound() {
  static const MciFunctions functions = [] {
    MciFunctions f;
    HMODULE winmm = LoadSystemLibrary(L"winmm.dll");
    f.sendString = BindExport<decltype(f.sendString)>(winmm, "mciSendStringW");
    f.getErrorString = BindExport<decltype(f.getErrorString)>(winmm, "mciGetErrorStringW");
    return f;
  }();
  return functions;
}

class Win32Mci final : public MciApi {
 public:
  // Without MCI the command fails as one the system cannot carry out, and
  // its error has no text.
  MCIERROR mciSendStringW(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND callback) override {
    return Bound().sendString ? Bound().sendString(command, returnString, returnLength, callback) : MCIERR_INTERNAL;
  }
  BOOL mciGetErrorStringW(MCIERROR error, LPWSTR text, UINT length) override {
    return Bound().getErrorString ? Bound().getErrorString(error, text, length) : FALSE;
  }
};

}  // namespace

MciApi& Mci() {
  static Win32Mci instance;
  return instance;
}

}  // namespace actions
