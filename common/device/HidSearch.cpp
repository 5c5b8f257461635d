/*
 * Finds the present HID interface whose attributes carry the button's vendor and product IDs. It
 * enumerates the HID class list, reads each interface's detail in two calls (size, then fill), and
 * opens the path only long enough to read its attributes. The matching detail block, taken from
 * the process heap, is handed to the caller, who returns it through FreeHidDetail. Until then,
 * UniqueHeapPtr owns each block, so early returns free it.
 */
#include "HidSearch.h"

#include <utility>

#include "DbgLog.h"
#include "DeviceApi.h"
#include "UniqueHandle.h"

extern "C" {
#include <hidsdi.h>
}

static_assert(sizeof(HIDD_ATTRIBUTES) == 12, "HID attributes record");
#ifdef _WIN64
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32, "interface record (x86-64)");
// This fixed part, not the allocated size, is what cbSize must hold before the detail is read.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8, "detail record's fixed part (x86-64)");
#else
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28, "interface record (i386)");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 6, "detail record's fixed part (i386)");
#endif

namespace device {

namespace {

using UniqueHidDetail = UniqueHeapPtr<SP_DEVICE_INTERFACE_DETAIL_DATA_W>;

// Keeps only the low 32 bits so a pointer fits a %x argument; on x86-64 the higher bits are
// dropped.
unsigned LowBits(const void* p) { return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(p)); }

}  // namespace

// Asks for no read or write access and shares both, so other holders of the device are not shut
// out.
HANDLE OpenHidDevice(const wchar_t* path) {
  return Io().CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

void FreeHidDetail(PSP_DEVICE_INTERFACE_DETAIL_DATA_W* detail) {
  // Takes the pointer and nulls the caller's copy, so the block is freed as block leaves scope.
  UniqueHidDetail block(std::exchange(*detail, nullptr));
}

HRESULT SearchButtonHidDevice(PSP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, const LogCaller& caller, bool closingLine) {
  LOG_SCOPE_FOR(caller);
  SetupApi& setup = Setup();
  HidApi& hid = Hid();
  *detail = nullptr;
  GUID hidGuid;
  hid.HidD_GetHidGuid(&hidGuid);

  // DIGCF_PRESENT limits the list to attached devices; list destroys it through Setup() on every
  // return.
  UniqueDeviceList list(setup.SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!list) {
    LOG_ERROR_CODE_FOR(caller, E_FAIL);
    if (closingLine) {
      LOG_FOR(caller, LogInf, L"hDevInfo[0x%x] g_pDeviceInterfaceDetailData[0x%x] hFile[0x%x]", LowBits(list.get()), 0u,
             0u);
    }
    return E_FAIL;
  }

  // The log format prints only the first three GUID fields, so the last eight bytes are spelled as
  // sixteen lower-case hex digits: byte 0x0b gives 0 and 11, that is "0b".
  static const wchar_t kDigits[] = L"0123456789abcdef";
  wchar_t data4[17];
  for (int i = 0; i < 8; ++i) {
    data4[2 * i] = kDigits[hidGuid.Data4[i] >> 4];
    data4[2 * i + 1] = kDigits[hidGuid.Data4[i] & 15];
  }
  data4[16] = L'\0';
  LOG_FOR(caller, LogInf, L"HID Device GUID : %x-%x-%x-%s", static_cast<unsigned>(hidGuid.Data1),
         static_cast<unsigned>(hidGuid.Data2), static_cast<unsigned>(hidGuid.Data3), data4);

  UniqueHidDetail found;
  // What the closing line shows of the last open: its failure, or null once closed.
  HANDLE lastFile = nullptr;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof item;
    if (!setup.SetupDiEnumDeviceInterfaces(list.get(), nullptr, &hidGuid, index, &item)) break;

    DWORD size = 0;
    // With no buffer, this call only asks the size; its expected failure is ignored and size is
    // checked instead.
    setup.SetupDiGetDeviceInterfaceDetailW(list.get(), &item, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
      // A size that cannot even hold the record's header cannot be filled.
      LOG_FOR(caller, LogInf, L"SetupDiGetDeviceInterfaceDetail failed!!");
      // One unreadable interface ends the whole search; later interfaces are not tried.
      return E_FAIL;
    }
    UniqueHidDetail block(static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(HeapAlloc(GetProcessHeap(), 0, size)));
    if (!block) {
      LOG_FOR(caller, LogInf, L"MALLOC FAILED!!");
      return E_FAIL;
    }
    // cbSize is the fixed record size, whatever size was allocated.
    block.get()->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!setup.SetupDiGetDeviceInterfaceDetailW(list.get(), &item, block.get(), size, nullptr, nullptr)) {
      LOG_FOR(caller, LogInf, L"SetupDiGetDeviceInterfaceDetail failed!!");
      return E_FAIL;
    }

    UniqueDeviceHandle file(OpenHidDevice(block.get()->DevicePath));
    lastFile = file.get();
    // An interface that cannot be opened is skipped; lastFile keeps its invalid handle for the
    // closing line.
    if (!file) continue;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    BOOLEAN read = hid.HidD_GetAttributes(file.get(), &attributes);
    // Closed before the IDs are compared, so no handle outlives its interface.
    file.reset();
    lastFile = nullptr;
    if (read && attributes.VendorID == BUTTON_HID_VENDOR_ID && attributes.ProductID == BUTTON_HID_PRODUCT_ID) {
      // Moving empties block, so the matching detail survives the end of this iteration.
      found = std::move(block);
      break;
    }
  }

  list.reset();
  if (closingLine) {
    // The list is gone by now: it shows as 0.
    LOG_FOR(caller, LogInf, L"hDevInfo[0x%x] g_pDeviceInterfaceDetailData[0x%x] hFile[0x%x]", 0u, LowBits(found.get()),
           LowBits(lastFile));
  }
  *detail = found.release();
  return *detail ? S_OK : E_FAIL;
}

}  // namespace device
