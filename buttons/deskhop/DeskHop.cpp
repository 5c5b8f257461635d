// Hands a programmable-button launch from the full-screen side to the desktop:
// one exchange on the launch pipe, served on a worker thread, while the named
// mutex keeps this program's instances apart. Exit code 1 when PipeLaunch took
// the launch text, else 0 (the caller then launches it its own way).
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <utility>

#include "CommandLine.h"
#include "DbgLog.h"
#include "HidDevice.h"
#include "UniqueHandle.h"
#include "X_Pipe.h"

#define QRNMAIN_MUTEX_NAME L"QRNMAIN_METRO_TO_DESKTOP_GLOBAL_MUTEX"

namespace {

constexpr size_t kAppPathChars = 260;  // the launch text and its terminator
constexpr DWORD kMutexWaitMs = 5000;
constexpr DWORD kClientWaitMs = 5000;

UniqueHandle g_hMutex;

unsigned Low32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// The handle is forgotten, never closed: the named mutex goes with the
// process, so an instance started before this one ends still finds it.
void ForgetMutexHandle() { static_cast<void>(g_hMutex.release()); }

HRESULT SendLaunchReport() { return CallHIDDriver(4, 1); }

UniqueHeapPtr<wchar_t> HeapCopy(const wchar_t* text) {
  size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  UniqueHeapPtr<wchar_t> copy(static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, bytes)));
  if (copy) memcpy(copy.get(), text, bytes);
  return copy;
}

}  // namespace

// The worker's exchange, on the server side of the pipe.
HRESULT CallHIDLauncher(const wchar_t* text) {
  LOG_SCOPE();
  UniqueHeapPtr<wchar_t> pipeName = HeapCopy(LAUNCH_PIPE_NAME);
  if (!pipeName) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  LOG_RETURN_IF_FAILED(FindHidDevice());
  LOG_TRC(L"Find HID Device Successful");

  // The server object holds the instance's handle; it is closed below, on every road.
  X_Pipe_Server_Class server{INVALID_HANDLE_VALUE};
  server.m_hPipe = CreateLaunchPipeInstance(pipeName.get());
  if (server.m_hPipe == INVALID_HANDLE_VALUE) {
    LOG_ERROR_CODE(E_FAIL);
    return E_FAIL;
  }
  LOG_TRC(L"Create pipe succeed.");

  UniqueHeapPtr<wchar_t> reply;
  HRESULT hr = server.WaitClientConnect(kClientWaitMs, SendLaunchReport);
  if (FAILED(hr)) {
    LOG_ERROR_CODE(hr);
  } else {
    LOG_TRC(L"Client connected successfully.");
    if (!text || FAILED(WriteDataToPipe(server.m_hPipe, text))) {
      hr = E_FAIL;
      LOG_ERROR_CODE(hr);
    } else {
      LOG_TRC(L"Write pipe successfully");
      hr = ReadDataFromPipe(server.m_hPipe, reply.put());
      if (FAILED(hr)) {
        LOG_ERROR_CODE(hr);
      } else {
        LOG_TRC(L"Read data from pipe.");
        const wchar_t* answer = reply.get();
        if (answer && answer[0] == L'O' && answer[1] == L'K' && answer[2] == 0) {
          LOG_TRC(L"Reply is OK");
          hr = S_OK;
        } else {
          hr = E_FAIL;
          LOG_ERROR_CODE(hr);
        }
      }
    }
  }

  DisconnectNamedPipe(server.m_hPipe);
  CloseHandle(server.m_hPipe);
  server.m_hPipe = INVALID_HANDLE_VALUE;
  if (reply) {
    LOG_TRC(L"Free heap memory 0x%x", Low32(reply.get()));
    reply.reset();
  }
  return hr;
}

namespace {

DWORD WINAPI LauncherThread(LPVOID text) {
  return static_cast<DWORD>(CallHIDLauncher(static_cast<const wchar_t*>(text)));
}

}  // namespace

HRESULT LaunchAppFromMetroToDesktop(const wchar_t* text) {
  LOG_SCOPE();
  if (!text) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  UniqueHandle thread(CreateThread(nullptr, 0, LauncherThread, const_cast<wchar_t*>(text), 0, nullptr));
  if (!thread) {
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  LOG_TRC(L"CreateThread SUCCEED with handle[0x%x]", Low32(thread.get()));
  WaitForSingleObject(thread.get(), INFINITE);
  DWORD code = static_cast<DWORD>(E_FAIL);
  if (!GetExitCodeThread(thread.get(), &code)) code = static_cast<DWORD>(E_FAIL);
  LOG_TRC(L"Thread is terminate and signal.");
  thread.reset();
  LOG_INF(L"Thread exit code : %d", static_cast<int>(code));
  return static_cast<HRESULT>(code);
}

HRESULT TryCreateMutex() {
  LOG_SCOPE();
  HANDLE mutex = CreateMutexW(nullptr, TRUE, QRNMAIN_MUTEX_NAME);
  const DWORD created = GetLastError();  // before any line can touch it
  g_hMutex.reset(mutex);
  LOG_INF(L"CreateMutex Last Error code : %d", static_cast<int>(created));
  if (created != ERROR_ALREADY_EXISTS) return S_OK;

  LOG_INF(L"Mutex QRNMAIN_MUTEX_NAME is exsited.Wait %d milliseconds.", static_cast<int>(kMutexWaitMs));
  if (WaitForSingleObject(g_hMutex.get(), kMutexWaitMs) != WAIT_OBJECT_0) {
    LOG_INF(L"Wait Mutex time out, Enter the common button launch dlg.");
    return E_FAIL;
  }
  LOG_INF(L"Receive the mutex signal before time out.");
  HANDLE own = CreateMutexW(nullptr, TRUE, QRNMAIN_MUTEX_NAME);
  if (!own) {
    // The first handle stays kept, so that the mutex this thread now holds is released.
    LOG_ERROR_CODE(E_POINTER);
    return E_POINTER;
  }
  g_hMutex.reset(own);
  LOG_INF(L"Create self mutex successfully.");
  return S_OK;
}

// Takes the text block over and frees it. 1 when the launch was handed over, else 0.
int TrytoHIDLaunch(UniqueHeapPtr<wchar_t> text) {
  LOG_SCOPE();
  if (!text) {
    LOG_ERR(L"Pipe message is null!");
    return 0;
  }
  bool handedOver = false;
  if (FAILED(TryCreateMutex())) {
    LOG_ERR(L"Create Mutex failed.");
  } else {
    LOG_INF(L"Create Mutex succeed.");
    LOG_TRC(L"Create a thread to to launcher desktop app!!");
    LOG_INF(L"try to begin HID calling.");
    handedOver = SUCCEEDED(LaunchAppFromMetroToDesktop(text.get()));
  }

  if (handedOver) {
    LOG_TRC(L"LaunchAppFromMetroToDesktop succeed.");
    text.reset();
    LOG_TRC(L"After call HID : Free heap memory.");
    if (g_hMutex) {
      ReleaseMutex(g_hMutex.get());
      ForgetMutexHandle();
      LOG_TRC(L"After call HID : Release global mutex handle.");
    }
    return 1;
  }
  if (!HeapFree(GetProcessHeap(), 0, text.release())) LOG_ERR(L"HeapFree FAILED.");
  if (g_hMutex) {
    ReleaseMutex(g_hMutex.get());  // without effect when another instance kept it
    ForgetMutexHandle();
    LOG_TRC(L"Release global mutex handle.");
  }
  return 0;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  auto text = MakeZeroedHeapPtr<wchar_t>(kAppPathChars * sizeof(wchar_t));
  if (!text) {
    LOG_ERR(L"HeapAlloc for AppPath failed.");
    return 0;
  }
  LOG_TRC(L"Alloc heap memory.");

  const wchar_t* tail = CommandLineTail(GetCommandLineW());
  size_t length = wcslen(tail);
  if (length >= kAppPathChars) {
    // A launch text that does not fit is refused whole, never cut.
    LOG_ERROR_CODE(E_INVALIDARG);
    text.reset();
    LOG_INF(L"*** Start to launch app by common style. ***");
    return 0;
  }
  if (length == 0) {
    wcscpy(text.get(), L"switch");
  } else {
    memcpy(text.get(), tail, length * sizeof(wchar_t));
  }
  LOG_INF(L"Pipe message is %s", text.get());

  if (TrytoHIDLaunch(std::move(text))) {
    LOG_INF(L"Launched app by HID drvier, Exit!!");
    return 1;
  }
  LOG_INF(L"*** Start to launch app by common style. ***");
  if (g_pDeviceInterfaceDetailData) FreeHidDeviceDetail();
  return 0;
}
