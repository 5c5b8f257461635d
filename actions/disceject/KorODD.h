// The optical-drive operations of DiscEject.
#pragma once

#include <windows.h>

class CKorODD {
 public:
  // Powers the drive on through the HCI driver; always 1.
  int X_PowerOnODD();
  // Ejects through the HCI driver: S_OK when the write went through, else E_FAIL.
  HRESULT EjectODDbyHCI();
  // Opens the door through MCI: 0 when it opened, else 1.
  int EjectODDbyMIC();
};
