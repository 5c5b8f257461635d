// An owning wrapper of one open registry key, with the reads the hub's settings need.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

struct LogCaller;

// A Win32 error as an HRESULT: codes of 0 or less pass unchanged.
inline HRESULT HResultFromWin32(LONG error) {
  return error <= 0 ? static_cast<HRESULT>(error)
                    : static_cast<HRESULT>((static_cast<unsigned long>(error) & 0xFFFFu) | 0x80070000u);
}

class RegConfigAccess {
 public:
  RegConfigAccess() = default;
  virtual ~RegConfigAccess();
  RegConfigAccess(const RegConfigAccess&) = delete;
  RegConfigAccess& operator=(const RegConfigAccess&) = delete;

  // Opens an existing key; never creates one.
  HRESULT Open(HKEY hRootKey, const wchar_t* pszSubKey, REGSAM samDesired);
  HRESULT Close();
  // Writes exactly four bytes from pData.
  HRESULT SetValue(const wchar_t* pszName, DWORD dwType, const void* pData);

  // The whole UTF-16 units of the value, of any type; a stored terminator is kept.
  HRESULT GetValue(const wchar_t* pszName, std::vector<wchar_t>& vecValue, DWORD* pdwType = nullptr);
  // The whole 32-bit units of the value; a tail of 1 to 3 bytes is dropped.
  HRESULT GetValue(const wchar_t* pszName, std::vector<uint32_t>& vecValue, DWORD* pdwType = nullptr);
  // The first 32-bit unit; dwValue keeps what the caller set when there is none.
  HRESULT GetValue(const wchar_t* pszName, uint32_t& dwValue, DWORD* pdwType = nullptr);

 private:
  template <class Unit>
  HRESULT _GetUnits(const LogCaller& caller, const wchar_t* pszName, std::vector<Unit>& vecValue, DWORD* pdwType);
  template <class Unit>
  HRESULT _ReadUnits(const wchar_t* pszName, std::vector<Unit>& vecValue, DWORD* pdwType);

  HKEY m_hKey = nullptr;
};
