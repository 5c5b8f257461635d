// The real device-notification calls.
#include "DeviceApi.h"

namespace device {
namespace {

// Forwards both calls unchanged to the global functions; the :: keeps each from calling itself.
class Win32Notify final : public NotifyApi {
 public:
  HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) override {
    return ::RegisterDeviceNotificationA(recipient, filter, flags);
  }
  BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) override {
    return ::UnregisterDeviceNotification(notification);
  }
};

}  // namespace

// One instance for the process, made at its first call.
NotifyApi& Notify() {
  static Win32Notify instance;
  return instance;
}

}  // namespace device
