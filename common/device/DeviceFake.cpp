// A scripted device for test builds; never linked into a shipped program.
//
// The script is the file named by the environment variable KBD_FAKE_DEVICE;
// every call is appended to "<script>.journal". The script is read again
// whenever its contents change (which also resets the counters below).
// Without the variable there is no device at all and no journal.
//
// Script lines (blank-separated; "#" starts a comment line; numbers decimal or
// 0x-hex; bytes as one run of hex digits, e.g. 00FE0000):
//   device <path> [error <n>] [opens <n>]
//       a device that opens (paths compare without case); "error": every
//       open fails with that Win32 error; "opens": only the first n opens
//       succeed, later ones fail with ERROR_FILE_NOT_FOUND (the device is gone)
//   ioctl <path> <code> [in <bytes>] [times <n>] ok [<bytes>] [returned <n>]
//   ioctl <path> <code> [in <bytes>] [times <n>] fail [<error>]
//       the answer to a control code; the first rule whose input prefix
//       matches and which is not used up answers. "ok" copies the bytes into
//       the output buffer (at most its size) and reports as returned their
//       number or the given one. Unmatched codes fail with
//       ERROR_INVALID_FUNCTION.
//   classdevs <class guid> fail
//       SetupDiGetClassDevsW for that class fails
//   interface <class guid> <device path> [detail-fail] [size <n>]
//       an interface of a class, in enumeration order; "detail-fail": the
//       detail cannot be read; "size": the size answered to the size question
//   hid <path> <vendor id> <product id> [attributes-fail]
//   report <path> ok|fail [<error>]
//       answer of HidD_SetOutputReport (default ok)
//   on-report <path> <command line ...>
//       at every report sent to that path, starts the command line (the
//       driver side of the device reacting to it)
//   devnotify <class guid> fail [<error>]
//       RegisterDeviceNotificationA for a device-interface filter of that
//       class fails (default ERROR_INVALID_DATA)
//
// RegisterDeviceNotificationA journals the recipient ("recipient=0x<hex>"),
// the filter's header and class and the flags, and answers a notification
// handle numbered from 1 ("handle=<n>"); UnregisterDeviceNotification takes
// only a live one of those ("handle=<n>", "null" or "?" for any other value).
#include <windows.h>
#include <dbt.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceApi.h"
#include "support/Text.h"

namespace device {
namespace {

using support::FromUtf8;
using support::Hex;

using support::Lower;
using support::ScriptNumber;

std::string Narrow(const std::wstring& w) { return support::Utf8(w); }
std::wstring Widen(const std::string& s) { return FromUtf8(s); }

std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return out;
}

std::string GuidText(const GUID& g) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

struct DeviceRule {
  std::string path;  // lower case
  DWORD error = 0;
  long opens = -1;   // -1: unlimited
};

struct IoctlRule {
  std::string path;
  DWORD code = 0;
  std::vector<unsigned char> inPrefix;
  long times = -1;
  bool ok = true;
  DWORD error = ERROR_GEN_FAILURE;
  std::vector<unsigned char> out;
  long returned = -1;
};

struct InterfaceRule {
  std::string guid;  // lower case
  std::wstring path;
  bool detailFail = false;
  long size = -1;
};

struct HidRule {
  USHORT vendor = 0;
  USHORT product = 0;
  bool attributesFail = false;
  bool reportOk = true;
  DWORD reportError = ERROR_GEN_FAILURE;
  std::wstring onReport;
};

struct NotifyRule {
  std::string guid;  // lower case
  DWORD error = ERROR_INVALID_DATA;
};

struct Script {
  std::vector<DeviceRule> devices;
  std::vector<IoctlRule> ioctls;
  std::vector<InterfaceRule> interfaces;
  std::vector<std::string> failingClasses;
  std::map<std::string, HidRule> hid;
  std::vector<NotifyRule> notifyFailures;
};

Script Parse(const std::string& text) {
  Script s;
  for (const auto& t : support::ScriptLines(text)) {
    const std::string& kind = t.kind();
    if (kind == "device" && t.size() >= 1) {
      DeviceRule d;
      d.path = Lower(t[0]);
      for (size_t i = 1; i + 1 < t.size(); i += 2) {
        if (t[i] == "error") d.error = ScriptNumber(t[i + 1]);
        if (t[i] == "opens") d.opens = static_cast<long>(ScriptNumber(t[i + 1]));
      }
      s.devices.push_back(d);
    } else if (kind == "ioctl" && t.size() >= 3) {
      IoctlRule r;
      r.path = Lower(t[0]);
      r.code = ScriptNumber(t[1]);
      size_t i = 2;
      while (i < t.size() && t[i] != "ok" && t[i] != "fail") {
        if (t[i] == "in") r.inPrefix = Bytes(t[i + 1]);
        if (t[i] == "times") r.times = static_cast<long>(ScriptNumber(t[i + 1]));
        i += 2;
      }
      if (t[i] == "fail") {
        r.ok = false;
        if (!t[i + 1].empty()) r.error = ScriptNumber(t[i + 1]);
      } else {
        ++i;
        if (i < t.size() && t[i] != "returned") r.out = Bytes(t[i++]);
        if (t[i] == "returned") r.returned = static_cast<long>(ScriptNumber(t[i + 1]));
      }
      s.ioctls.push_back(r);
    } else if (kind == "classdevs" && t.size() >= 2 && t[1] == "fail") {
      s.failingClasses.push_back(Lower(t[0]));
    } else if (kind == "interface" && t.size() >= 2) {
      InterfaceRule r;
      r.guid = Lower(t[0]);
      r.path = Widen(t[1]);
      for (size_t i = 2; i < t.size(); ++i) {
        if (t[i] == "detail-fail") r.detailFail = true;
        if (t[i] == "size") r.size = static_cast<long>(ScriptNumber(t[++i]));
      }
      s.interfaces.push_back(r);
    } else if (kind == "hid" && t.size() >= 3) {
      HidRule& h = s.hid[Lower(t[0])];
      h.vendor = static_cast<USHORT>(ScriptNumber(t[1]));
      h.product = static_cast<USHORT>(ScriptNumber(t[2]));
      h.attributesFail = t[3] == "attributes-fail";
    } else if (kind == "report" && t.size() >= 2) {
      HidRule& h = s.hid[Lower(t[0])];
      h.reportOk = t[1] == "ok";
      if (!t[2].empty()) h.reportError = ScriptNumber(t[2]);
    } else if (kind == "on-report" && t.size() >= 1) {
      s.hid[Lower(t[0])].onReport = Widen(t.From(1));
    } else if (kind == "devnotify" && t.size() >= 2 && t[1] == "fail") {
      NotifyRule r;
      r.guid = Lower(t[0]);
      if (!t[2].empty()) r.error = ScriptNumber(t[2]);
      s.notifyFailures.push_back(r);
    }
  }
  return s;
}

class FakeDevice final : public IoApi, public SetupApi, public HidApi, public NotifyApi {
 public:
  FakeDevice() : scriptFile_(L"KBD_FAKE_DEVICE") { InitializeCriticalSection(&lock_); }

  HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override {
    return Open("CreateFileW", path ? Narrow(path) : std::string(), access, share, security, disposition, flags,
                templateFile);
  }

  HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override {
    std::string p;
    if (path) {
      // The ANSI text as the system would read it.
      int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
      std::wstring w(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
      if (n > 1) MultiByteToWideChar(CP_ACP, 0, path, -1, w.data(), n);
      p = Narrow(w);
    }
    return Open("CreateFileA", p, access, share, security, disposition, flags, templateFile);
  }

  BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                       LPOVERLAPPED overlapped) override {
    Guard g(this);
    std::string path = PathOf(h);
    std::vector<unsigned char> input;
    if (in && inSize) input.assign(static_cast<unsigned char*>(in), static_cast<unsigned char*>(in) + inSize);
    std::ostringstream j;
    j << "DeviceIoControl\tpath=" << (path.empty() ? "?" : path) << "\tcode=0x" << std::hex << code << std::dec
      << "\tin=" << (in ? Hex(input.data(), input.size()) : "null") << "\tinSize=" << inSize
      << "\tout=" << (out ? "set" : "null") << "\toutSize=" << outSize
      << "\treturned=" << (returned ? "set" : "null") << "\toverlapped=" << (overlapped ? 1 : 0);
    if (path.empty()) return Fail(j, ERROR_INVALID_HANDLE);
    for (auto& r : script_.ioctls) {
      if (r.path != path || r.code != code || r.times == 0) continue;
      if (r.inPrefix.size() > input.size() || !std::equal(r.inPrefix.begin(), r.inPrefix.end(), input.begin()))
        continue;
      if (r.times > 0) --r.times;
      if (!r.ok) return Fail(j, r.error);
      size_t n = std::min<size_t>(r.out.size(), out ? outSize : 0);
      if (n) memcpy(out, r.out.data(), n);
      DWORD count = r.returned >= 0 ? static_cast<DWORD>(r.returned) : static_cast<DWORD>(n);
      if (returned) *returned = count;
      j << "\tresult=ok\toutBytes=" << Hex(r.out.data(), n) << "\treturnedValue=" << count;
      Journal(j.str());
      return TRUE;
    }
    return Fail(j, ERROR_INVALID_FUNCTION);
  }

  BOOL CloseHandle(HANDLE h) override {
    Guard g(this);
    auto it = handles_.find(h);
    std::ostringstream j;
    j << "CloseHandle\tpath=" << (it == handles_.end() ? "?" : it->second);
    if (it == handles_.end()) return Fail(j, ERROR_INVALID_HANDLE);
    handles_.erase(it);
    j << "\tresult=ok";
    Journal(j.str());
    return TRUE;
  }

  HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) override {
    Guard g(this);
    std::string guid = classGuid ? GuidText(*classGuid) : "null";
    std::ostringstream j;
    j << "SetupDiGetClassDevsW\tguid=" << guid << "\tenumerator=" << (enumerator ? Narrow(enumerator) : "null")
      << "\tparent=" << (parent ? 1 : 0) << "\tflags=0x" << std::hex << flags;
    if (std::find(script_.failingClasses.begin(), script_.failingClasses.end(), guid) !=
        script_.failingClasses.end()) {
      Fail(j, ERROR_INVALID_DATA);
      return INVALID_HANDLE_VALUE;
    }
    auto set = reinterpret_cast<HDEVINFO>(static_cast<INT_PTR>(0x7000 + 16 * ++lastSet_));
    sets_[set] = guid;
    j << "\tresult=ok";
    Journal(j.str());
    return set;
  }

  BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo, const GUID* classGuid, DWORD index,
                                   PSP_DEVICE_INTERFACE_DATA data) override {
    Guard g(this);
    std::string guid = classGuid ? GuidText(*classGuid) : "null";
    std::ostringstream j;
    j << "SetupDiEnumDeviceInterfaces\tguid=" << guid << "\tindex=" << index
      << "\tcbSize=" << (data ? std::to_string(data->cbSize) : "null") << "\tdeviceInfo=" << (deviceInfo ? 1 : 0);
    if (sets_.find(set) == sets_.end()) return Fail(j, ERROR_INVALID_HANDLE);
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(j, ERROR_INVALID_USER_BUFFER);
    const InterfaceRule* r = InterfaceAt(guid, index);
    if (!r || sets_[set] != guid) return Fail(j, ERROR_NO_MORE_ITEMS);
    if (classGuid) data->InterfaceClassGuid = *classGuid;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = static_cast<ULONG_PTR>(index) + 1;
    j << "\tresult=ok";
    Journal(j.str());
    return TRUE;
  }

  BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                        PDWORD requiredSize, PSP_DEVINFO_DATA deviceInfo) override {
    Guard g(this);
    std::ostringstream j;
    j << "SetupDiGetDeviceInterfaceDetailW\tindex="
      << (data ? std::to_string(static_cast<long long>(data->Reserved) - 1) : "null")
      << "\tdetail=" << (detail ? "set" : "null") << "\tdetailSize=" << detailSize
      << "\tcbSize=" << (detail ? std::to_string(detail->cbSize) : "-")
      << "\trequired=" << (requiredSize ? "set" : "null") << "\tdeviceInfo=" << (deviceInfo ? 1 : 0);
    auto s = sets_.find(set);
    if (s == sets_.end()) return Fail(j, ERROR_INVALID_HANDLE);
    if (!data || data->Reserved == 0) return Fail(j, ERROR_INVALID_PARAMETER);
    const InterfaceRule* r = InterfaceAt(s->second, static_cast<DWORD>(data->Reserved - 1));
    if (!r) return Fail(j, ERROR_INVALID_PARAMETER);
    DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                      (r->path.size() + 1) * sizeof(wchar_t));
    DWORD answered = r->size >= 0 ? static_cast<DWORD>(r->size) : needed;
    if (requiredSize) *requiredSize = answered;
    j << "\trequiredValue=" << answered;
    if (!detail) return Fail(j, ERROR_INSUFFICIENT_BUFFER);
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return Fail(j, ERROR_INVALID_USER_BUFFER);
    if (detailSize < needed) return Fail(j, ERROR_INSUFFICIENT_BUFFER);
    if (r->detailFail) return Fail(j, ERROR_GEN_FAILURE);
    memcpy(detail->DevicePath, r->path.c_str(), (r->path.size() + 1) * sizeof(wchar_t));
    j << "\tresult=ok";
    Journal(j.str());
    return TRUE;
  }

  BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override {
    Guard g(this);
    std::ostringstream j;
    j << "SetupDiDestroyDeviceInfoList";
    if (sets_.erase(set) == 0) return Fail(j, ERROR_INVALID_HANDLE);
    j << "\tresult=ok";
    Journal(j.str());
    return TRUE;
  }

  void HidD_GetHidGuid(LPGUID guid) override {
    Guard g(this);
    // The HID device-interface class.
    static const GUID kHid = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    if (guid) *guid = kHid;
    Journal("HidD_GetHidGuid");
  }

  BOOLEAN HidD_GetAttributes(HANDLE h, PHIDD_ATTRIBUTES attributes) override {
    Guard g(this);
    std::string path = PathOf(h);
    std::ostringstream j;
    j << "HidD_GetAttributes\tpath=" << (path.empty() ? "?" : path)
      << "\tsize=" << (attributes ? std::to_string(attributes->Size) : "null");
    auto it = script_.hid.find(path);
    if (path.empty() || !attributes || attributes->Size != sizeof(HIDD_ATTRIBUTES) || it == script_.hid.end() ||
        it->second.attributesFail) {
      return Fail(j, ERROR_GEN_FAILURE);
    }
    attributes->VendorID = it->second.vendor;
    attributes->ProductID = it->second.product;
    attributes->VersionNumber = 1;
    j << "\tresult=ok";
    Journal(j.str());
    return TRUE;
  }

  BOOLEAN HidD_SetOutputReport(HANDLE h, PVOID report, ULONG length) override {
    Guard g(this);
    std::string path = PathOf(h);
    std::ostringstream j;
    j << "HidD_SetOutputReport\tpath=" << (path.empty() ? "?" : path)
      << "\treport=" << (report ? Hex(report, length) : "null") << "\tlength=" << length;
    auto it = script_.hid.find(path);
    if (path.empty() || it == script_.hid.end()) return Fail(j, ERROR_INVALID_HANDLE);
    if (!it->second.reportOk) return Fail(j, it->second.reportError);
    j << "\tresult=ok";
    Journal(j.str());
    if (!it->second.onReport.empty()) Start(it->second.onReport);
    return TRUE;
  }

  void Sleep(DWORD milliseconds) override {
    Guard g(this);
    Journal("Sleep\tms=" + std::to_string(milliseconds));
  }

  HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) override {
    Guard g(this);
    std::ostringstream j;
    j << "RegisterDeviceNotificationA\trecipient=0x" << std::hex << reinterpret_cast<UINT_PTR>(recipient);
    std::string guid;
    if (filter) {
      // The header, and the class of a device-interface filter large enough to hold one.
      const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
      j << std::dec << "\tsize=" << header->dbch_size << "\ttype=" << header->dbch_devicetype
        << "\treserved=" << header->dbch_reserved;
      constexpr DWORD kWithClass = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_classguid) + sizeof(GUID);
      if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE && header->dbch_size >= kWithClass) {
        guid = GuidText(static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter)->dbcc_classguid);
        j << "\tguid=" << guid;
      }
    } else {
      j << "\tfilter=null";
    }
    j << "\tflags=0x" << std::hex << flags << std::dec;
    if (!filter) {
      Fail(j, ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    for (const auto& r : script_.notifyFailures) {
      if (!guid.empty() && r.guid == guid) {
        Fail(j, r.error);
        return nullptr;
      }
    }
    auto h = reinterpret_cast<HDEVNOTIFY>(static_cast<INT_PTR>(0x6000 + 16 * ++lastNotification_));
    notifications_[h] = lastNotification_;
    j << "\tresult=ok\thandle=" << lastNotification_;
    Journal(j.str());
    return h;
  }

  BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) override {
    Guard g(this);
    std::ostringstream j;
    auto it = notifications_.find(notification);
    j << "UnregisterDeviceNotification\thandle="
      << (it != notifications_.end() ? std::to_string(it->second) : notification ? "?" : "null");
    if (it == notifications_.end()) return Fail(j, ERROR_INVALID_HANDLE);
    notifications_.erase(it);
    j << "\tresult=ok";
    Journal(j.str());
    return TRUE;
  }

 private:
  struct Guard {
    explicit Guard(FakeDevice* f) : f_(f) {
      EnterCriticalSection(&f_->lock_);
      f_->Reload();
    }
    ~Guard() { LeaveCriticalSection(&f_->lock_); }
    FakeDevice* f_;
  };

  void Reload() {
    std::string text;
    if (scriptFile_.Reload(&text)) script_ = Parse(text);
  }

  void Journal(const std::string& line) { scriptFile_.Journal(line); }

  BOOL Fail(std::ostringstream& j, DWORD error) {
    j << "\tresult=error:" << error;
    Journal(j.str());
    SetLastError(error);
    return FALSE;
  }

  HANDLE Open(const char* call, const std::string& path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
              DWORD disposition, DWORD flags, HANDLE templateFile) {
    Guard g(this);
    std::ostringstream j;
    j << call << "\tpath=" << path << "\taccess=0x" << std::hex << access << "\tshare=0x" << share << std::dec
      << "\tsecurity=" << (security ? 1 : 0) << "\tdisposition=" << disposition << "\tflags=0x" << std::hex
      << flags << std::dec << "\ttemplate=" << (templateFile ? 1 : 0);
    std::string key = Lower(path);
    for (auto& d : script_.devices) {
      if (d.path != key) continue;
      if (d.error) {
        Fail(j, d.error);
        return INVALID_HANDLE_VALUE;
      }
      if (d.opens == 0) break;
      if (d.opens > 0) --d.opens;
      HANDLE h = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x4000 + 4 * ++lastHandle_));
      handles_[h] = key;
      j << "\tresult=ok\thandle=" << lastHandle_;
      Journal(j.str());
      return h;
    }
    Fail(j, ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  std::string PathOf(HANDLE h) const {
    auto it = handles_.find(h);
    return it == handles_.end() ? std::string() : it->second;
  }

  const InterfaceRule* InterfaceAt(const std::string& guid, DWORD index) const {
    DWORD i = 0;
    for (const auto& r : script_.interfaces) {
      if (r.guid != guid) continue;
      if (i++ == index) return &r;
    }
    return nullptr;
  }

  void Start(const std::wstring& commandLine) {
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      ::CloseHandle(pi.hThread);
      ::CloseHandle(pi.hProcess);
      Journal("on-report\tstarted=" + Narrow(commandLine));
    } else {
      Journal("on-report\tfailed=" + Narrow(commandLine));
    }
  }

  CRITICAL_SECTION lock_;
  support::DoubleScript scriptFile_;
  Script script_;
  std::map<HANDLE, std::string> handles_;
  std::map<HDEVINFO, std::string> sets_;
  std::map<HDEVNOTIFY, long> notifications_;
  long lastHandle_ = 0;
  long lastSet_ = 0;
  long lastNotification_ = 0;
};

// One device behind every interface: the handles it opens are the ones its HID
// and control-code calls know.
FakeDevice& Fake() {
  static FakeDevice* instance = new FakeDevice();  // never destroyed: it may be used during exit
  return *instance;
}

}  // namespace

IoApi& Io() { return Fake(); }
SetupApi& Setup() { return Fake(); }
HidApi& Hid() { return Fake(); }
NotifyApi& Notify() { return Fake(); }


}  // namespace device
