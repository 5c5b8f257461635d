/*
 * Finds the Bluetooth radio's ACPI device and switches its power with control codes. Open lists
 * the present interfaces of the class GUID and hands the list to GetDeviceInterfacePath. That
 * function takes ownership of the list and copies out the first interface's path. Open then opens
 * that path for read and write with no sharing and keeps the handle in m_hBtDevice until Close or
 * the destructor runs. PowerOn and PowerOff each send two codes through Send, with a pause between
 * them. Both return 0 without sending anything unless Open has succeeded first.
 */
#include "BtAcpi.h"

#include <cstddef>
#include <cwchar>

#include "DbgLog.h"
#include "DeviceApi.h"
#include "UniqueHandle.h"

CBtAcpi::~CBtAcpi() { Close(); }

void CBtAcpi::Close() {
  if (IsOpen()) {
    device::Io().CloseHandle(m_hBtDevice);
    m_hBtDevice = INVALID_HANDLE_VALUE;
  }
}

bool CBtAcpi::Open() {
  // Closing first means a second Open never leaks the earlier handle. A failure later in this
  // method leaves the object closed.
  Close();
  HDEVINFO list = device::Setup().SetupDiGetClassDevsW(&GUID_DEVINTERFACE_RFACPI_BT, nullptr, nullptr,
                                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  // Returning here happens before GetDeviceInterfacePath takes ownership, so no list is destroyed
  // on this road.
  if (list == INVALID_HANDLE_VALUE) return false;
  wchar_t path[kPathChars];
  if (!GetDeviceInterfacePath(GUID_DEVINTERFACE_RFACPI_BT, path, list)) return false;
  m_hBtDevice = device::Io().CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                             nullptr);
  return IsOpen();
}

bool CBtAcpi::GetDeviceInterfacePath(const GUID& classGuid, wchar_t (&path)[kPathChars], HDEVINFO list) {
  device::UniqueDeviceList owned(list);  // destroyed on every road
  device::SetupApi& setup = device::Setup();
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof item;
  if (!setup.SetupDiEnumDeviceInterfaces(list, nullptr, &classGuid, 0, &item)) return false;
  DWORD size = 0;
  // This call has no buffer and only reports the needed size in `size`. Its failure is expected,
  // so its result is ignored.
  setup.SetupDiGetDeviceInterfaceDetailW(list, &item, nullptr, 0, &size, nullptr);
  // A size that cannot even hold the record's header cannot be filled.
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return false;
  auto block = MakeZeroedHeapPtr<SP_DEVICE_INTERFACE_DETAIL_DATA_W>(size);
  if (!block) return false;
  PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail = block.get();
  // cbSize must be the fixed header size, not the allocated size, as SetupAPI requires for this
  // record.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!setup.SetupDiGetDeviceInterfaceDetailW(list, &item, detail, size, nullptr, nullptr)) return false;
  // The path must end inside the block and fit the caller's buffer with its terminator.
  size_t room = (size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
  size_t length = wcsnlen(detail->DevicePath, room);
  if (length >= room || length >= kPathChars) return false;
  wmemcpy(path, detail->DevicePath, length + 1);
  return true;
}

bool CBtAcpi::Send(DWORD code) {
  DWORD returned = 0;
  return device::Io().DeviceIoControl(m_hBtDevice, code, nullptr, 0, nullptr, 0, &returned, nullptr) != FALSE;
}

int32_t CBtAcpi::PowerOn() {
  LOG_SCOPE();
  if (!IsOpen()) {
    LOG_ERR(L"Blue tooth is not open");
    return 0;
  }
  if (!Send(IOCTL_RFACPI_BT_BTPO)) {
    LOG_ERR(L"Call IOCTL_RFACPI_BT_AUSB failed.");
    return 0;
  }
  LOG_INF(L"Call IOCTL_RFACPI_BT_BTPO succeed.");
  device::Io().Sleep(3000);
  // The second code goes only after the first succeeded and the 3000 ms pause. A failure of either
  // code gives 0.
  if (!IsOpen() || !Send(IOCTL_RFACPI_BT_AUSB)) {
    LOG_ERR(L"Call IOCTL_RFACPI_BT_AUSB failed.");
    return 0;
  }
  return 1;
}

int32_t CBtAcpi::PowerOff() {
  LOG_SCOPE();
  if (!IsOpen()) {
    LOG_ERR(L"Blue tooth is not open");
    return 0;
  }
  // Both codes are always tried. The DUSB result is kept, and BTPF is still sent after 100 ms even
  // when DUSB failed, so 1 needs both to succeed.
  bool usbOff = Send(IOCTL_RFACPI_BT_DUSB);
  device::Io().Sleep(100);
  bool radioOff = IsOpen() && Send(IOCTL_RFACPI_BT_BTPF);
  if (usbOff && radioOff) return 1;
  LOG_ERR(L"Call IOCTL_RFACPI_BT_DUSB and IOCTL_RFACPI_BT_BTPF failed.");
  return 0;
}
