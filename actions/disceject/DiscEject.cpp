// DiscEject: powers the optical drive on, ejects it and opens its door, once
// per logon at a time. The exit code only tells whether it got past the
// single-instance guard.
#include <windows.h>

#include "DbgLog.h"
#include "Ghci.h"
#include "KorODD.h"
#include "PlatformApi.h"
#include "SHCI.h"
#include "UniqueHandle.h"

namespace {

constexpr int kDoorTries = 40;
constexpr DWORD kDoorRetryWaitMs = 400;

// Local to the logon session: no namespace prefix.
constexpr wchar_t kInstanceMappingName[] = L"KORVANE Hotkey DiscEject.exe";

bool EjectNotSupported(SHCI& hci) {
  GHCI_REGISTERS inReg = {HCI_READ, ODD_EJECT_CAPABILITY_REGISTER, 0, 0, 0, 0};
  GHCI_REGISTERS outReg = {};
  // A failed read, a missing driver included, counts as supported.
  return hci.Call(inReg, outReg) && outReg.GHCI_EAX == 0 && (outReg.GHCI_EDX & 1) == 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  HANDLE created = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 50, kInstanceMappingName);
  if (created == nullptr || created == INVALID_HANDLE_VALUE) {
    LOG_INF(L"CreateFileMapping:KORVANE Hotkey DiscEject.exe fail!");
    return -1;
  }
  UniqueHandle mapping(created);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    mapping.reset();
    LOG_INF(L"CreateFileMapping:KORVANE Hotkey DiscEject.exe already exist!");
    return -2;
  }

  // Holds its device until the end, also while the writes open their own.
  SHCI hci;
  if (EjectNotSupported(hci)) {
    mapping.release();  // it goes with the process
    LOG_INF(L"we do nothing ,because this machine does not support odd eject.");
    return 0;
  }

  CKorODD odd;
  odd.X_PowerOnODD();
  odd.EjectODDbyHCI();
  for (int i = 0; i < kDoorTries; ++i) {
    if (odd.EjectODDbyMIC() == 0) break;
    actions::System().Sleep(kDoorRetryWaitMs);
  }
  mapping.reset();
  return 0;
}
