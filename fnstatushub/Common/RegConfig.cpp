/*
 * Wraps one open registry key for reading and writing the hub's settings. Open must succeed before
 * SetValue or any GetValue, and each of those returns E_HANDLE while no key is held. Close, which
 * the destructor also calls, gives the handle back. Both array reads go through _GetUnits for
 * their checks and log lines, then through _ReadUnits for the sized read. The single-number read
 * is built on the 32-bit array read.
 */
#include "Common/RegConfig.h"

#include <new>

#include "DbgLog.h"

RegConfigAccess::~RegConfigAccess() { Close(); }

// Refuses a second Open while a key is held, so the held handle is never overwritten and lost.
// m_hKey is set only when RegOpenKeyExW succeeds.
HRESULT RegConfigAccess::Open(HKEY hRootKey, const wchar_t* pszSubKey, REGSAM samDesired) {
  HRESULT hr = S_OK;
  if (m_hKey != nullptr) {
    hr = E_HANDLE;
  } else if (pszSubKey == nullptr) {
    hr = E_POINTER;
  } else {
    LOG_TRC(L"%s = %s", L"pszSubKey", pszSubKey);
    HKEY hKey = nullptr;
    hr = HResultFromWin32(RegOpenKeyExW(hRootKey, pszSubKey, 0, samDesired, &hKey));
    if (SUCCEEDED(hr)) m_hKey = hKey;
  }
  if (FAILED(hr)) LOG_ERROR_CODE(hr);
  return hr;
}

// With no key open this returns E_HANDLE and logs it, and that includes the destructor's call. If
// RegCloseKey fails, m_hKey keeps the handle.
HRESULT RegConfigAccess::Close() {
  HRESULT hr = E_HANDLE;
  if (m_hKey != nullptr) {
    hr = HResultFromWin32(RegCloseKey(m_hKey));
    if (SUCCEEDED(hr)) m_hKey = nullptr;
  }
  if (FAILED(hr)) LOG_ERROR_CODE(hr);
  return hr;
}

HRESULT RegConfigAccess::SetValue(const wchar_t* pszName, DWORD dwType, const void* pData) {
  HRESULT hr = E_HANDLE;
  if (m_hKey != nullptr) {
    hr = HResultFromWin32(RegSetValueExW(m_hKey, pszName, 0, dwType, static_cast<const BYTE*>(pData), 4));
  }
  if (FAILED(hr)) LOG_ERROR_CODE(hr);
  return hr;
}

// Asks the size, then reads into a zeroed buffer one unit larger than the
// value's whole units, offering the buffer's whole size.
template <class Unit>
HRESULT RegConfigAccess::_ReadUnits(const wchar_t* pszName, std::vector<Unit>& vecValue, DWORD* pdwType) {
  DWORD cbData = 0;
  HRESULT hr = HResultFromWin32(RegQueryValueExW(m_hKey, pszName, nullptr, nullptr, nullptr, &cbData));
  if (FAILED(hr)) return hr;
  std::vector<Unit> buffer;
  try {
    buffer.assign(cbData / sizeof(Unit) + 1, Unit{});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  DWORD dwType = REG_NONE;
  DWORD cbRead = static_cast<DWORD>(buffer.size() * sizeof(Unit));
  hr = HResultFromWin32(RegQueryValueExW(m_hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(buffer.data()),
                                         &cbRead));
  if (FAILED(hr)) return hr;
  buffer.resize(cbRead / sizeof(Unit));
  // The caller's vector is replaced only on full success; on any failure it keeps its old
  // contents.
  vecValue.swap(buffer);
  if (pdwType != nullptr) *pdwType = dwType;
  return S_OK;
}

// The checks, trace and error line of both array forms, written as the calling form's own.
template <class Unit>
HRESULT RegConfigAccess::_GetUnits(const LogCaller& caller, const wchar_t* pszName, std::vector<Unit>& vecValue,
                                   DWORD* pdwType) {
  HRESULT hr = S_OK;
  if (m_hKey == nullptr) {
    hr = E_HANDLE;
  } else if (pszName == nullptr) {
    hr = E_POINTER;
  } else {
    LOG_FOR(caller, LogTrc, L"%s = %s", L"pszName", pszName);
    hr = _ReadUnits(pszName, vecValue, pdwType);
  }
  if (FAILED(hr)) LOG_ERROR_CODE_FOR(caller, hr);
  return hr;
}

HRESULT RegConfigAccess::GetValue(const wchar_t* pszName, std::vector<wchar_t>& vecValue, DWORD* pdwType) {
  LOG_ORIGIN(self);
  return _GetUnits(LOG_UNTRACED_CALLER(self), pszName, vecValue, pdwType);
}

HRESULT RegConfigAccess::GetValue(const wchar_t* pszName, std::vector<uint32_t>& vecValue, DWORD* pdwType) {
  LOG_ORIGIN(self);
  return _GetUnits(LOG_UNTRACED_CALLER(self), pszName, vecValue, pdwType);
}

HRESULT RegConfigAccess::GetValue(const wchar_t* pszName, uint32_t& dwValue, DWORD* pdwType) {
  if (pszName == nullptr) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  // The read swaps in a new vector, so the seeded element never reaches dwValue. dwValue changes
  // only when at least one whole 4-byte unit was read back.
  std::vector<uint32_t> vecValue;
  HRESULT hr = S_OK;
  try {
    vecValue.assign(1, dwValue);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) hr = GetValue(pszName, vecValue, pdwType);
  LOG_RETURN_IF_FAILED(hr);
  if (!vecValue.empty()) dwValue = vecValue[0];
  return S_OK;
}
