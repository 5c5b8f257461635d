// The platform calls of the action programs that tests must not make for real:
// MCI (it would open a real drive tray), the thread execution state (not
// observable from outside) and the waits between door-open tries. Shipped
// programs link the real calls (actions_platform_win32), test builds the
// recording fake (actions_platform_fake). The methods keep the Win32 signatures.
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace actions {

// MCI's command-string interface.
class MciApi {
 public:
  virtual ~MciApi() = default;
  virtual MCIERROR mciSendStringW(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND callback) = 0;
  virtual BOOL mciGetErrorStringW(MCIERROR error, LPWSTR text, UINT length) = 0;
};

class SystemApi {
 public:
  virtual ~SystemApi() = default;
  virtual EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
};

// The implementations this program was linked with.
MciApi& Mci();
SystemApi& System();

}  // namespace actions
