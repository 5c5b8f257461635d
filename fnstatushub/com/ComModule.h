// The module of an in-process COM server: its instance handle and its lock count.
#pragma once

#include <windows.h>

class ComModule {
 public:
  ComModule();
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;

  HINSTANCE GetModuleInstance() const { return m_hInstance; }
  void SetModuleInstance(HINSTANCE hInstance) { m_hInstance = hInstance; }

  // Live objects, a held class factory and LockServer(TRUE) calls each count one.
  LONG Lock() { return InterlockedIncrement(&m_nLockCount); }
  LONG Unlock() { return InterlockedDecrement(&m_nLockCount); }
  LONG GetLockCount() const { return m_nLockCount; }

  // The module's full path; fails rather than give a path cut to the buffer.
  HRESULT GetModulePath(wchar_t* pszPath, DWORD cchPath) const;

 private:
  HINSTANCE m_hInstance = nullptr;
  volatile LONG m_nLockCount = 0;
};

// The module of this server; every object and class factory counts on it.
extern ComModule* g_pComModule;
