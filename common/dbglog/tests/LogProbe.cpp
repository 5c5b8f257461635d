// A small program built from the log module in each variant. Its arguments are
// commands, run in order:
//   err|wrn|inf|trc TEXT   one line at that level
//   fill N                 one INF line whose message is N characters "0123456789..."
//   wide                   "before" U+0100 "after", then "next line"
//   formats                the wide format conventions
//   scope                  a traced function with one line inside
//   throw                  a traced function left by an exception
//   served                 a traced function whose work is done in another
//                          source file: a line and an error line for it
//   served-throw           the same, its work left by an exception
//   served-untraced        the same for a function that traces no scope
//   assert                 a failing ASSERT with last error 5
//   site FILE TEXT         an INF line through a site with the given source file name
//   units HEX,HEX,...      an INF line through the site "Units.cpp"(1) whose message
//                          is exactly these UTF-16 units
//   sleep MS               pauses
//   signal NAME            sets the named event NAME, which the test holds
//   wait NAME              waits for the named event NAME; when it is not set within
//                          20 s the probe ends at once with exit code 2
//   threads                two threads writing their first lines at once
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string>

#include "DbgLog.h"
#include "LogProbeServe.h"
#include "UniqueHandle.h"

namespace probe {

struct Traced {
  static void Run() {
    LOG_SCOPE();
    LOG_INF(L"inside");
  }
  static void Throw() {
    LOG_SCOPE();
    throw std::runtime_error("out");
  }
};

// Defined outside the class, as the tests that read this source expect.
struct Served {
  static void Run();
  static void Throw();
  static void Untraced();
};

void Served::Run() {
  LOG_ORIGIN(self);
  Serve(LOG_CALLER(self), false);
}

void Served::Throw() {
  LOG_ORIGIN(self);
  Serve(LOG_CALLER(self), true);
}

void Served::Untraced() {
  LOG_ORIGIN(self);
  Serve(LOG_UNTRACED_CALLER(self), false);
}

// Manual-reset, so that a wait that begins after the signal still sees it.
UniqueHandle NamedEvent(const wchar_t* name) { return UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, name)); }

DWORD WINAPI ThreadMain(void* arg) {
  LOG_ERR(L"thread %d", static_cast<int>(reinterpret_cast<INT_PTR>(arg)));
  return 0;
}

}  // namespace probe

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    std::wstring cmd = argv[i];
    auto next = [&]() -> const wchar_t* { return i + 1 < argc ? argv[++i] : L""; };
    if (cmd == L"err") {
      LOG_ERR(L"%s", next());
    } else if (cmd == L"wrn") {
      LOG_WRN(L"%s", next());
    } else if (cmd == L"inf") {
      LOG_INF(L"%s", next());
    } else if (cmd == L"trc") {
      LOG_TRC(L"%s", next());
    } else if (cmd == L"fill") {
      int n = _wtoi(next());
      std::wstring text;
      for (int k = 0; k < n; ++k) text.push_back(static_cast<wchar_t>(L'0' + k % 10));
      LOG_INF(L"%s", text.c_str());
    } else if (cmd == L"wide") {
      LOG_INF(L"before\x0100" L"after");
      LOG_INF(L"next line");
    } else if (cmd == L"formats") {
      LOG_INF(L"%s|%d|%u|%x|%03d", L"wide", -5, 4000000000u, 0xABCu, 7);
      LOG_ERROR_CODE(E_FAIL);
    } else if (cmd == L"scope") {
      probe::Traced::Run();
    } else if (cmd == L"throw") {
      try {
        probe::Traced::Throw();
      } catch (const std::exception&) {
        LOG_INF(L"caught");
      }
    } else if (cmd == L"served") {
      probe::Served::Run();
    } else if (cmd == L"served-throw") {
      try {
        probe::Served::Throw();
      } catch (const std::exception&) {
        LOG_INF(L"caught");
      }
    } else if (cmd == L"served-untraced") {
      probe::Served::Untraced();
    } else if (cmd == L"assert") {
      bool isOpen = false;
      SetLastError(5);
      ASSERT(isOpen == true);
    } else if (cmd == L"site") {
      const wchar_t* file = next();
      LogSite site{file, 77, L" (probe::Site)", L"", LogInf};
      site.Write(L"%s", next());
    } else if (cmd == L"units") {
      std::wstring text;
      for (const wchar_t* c = next(); *c;) {
        wchar_t* end;
        unsigned long unit = wcstoul(c, &end, 16);
        if (end == c) break;
        text.push_back(static_cast<wchar_t>(unit));
        c = *end == L',' ? end + 1 : end;
      }
      LogSite site{L"Units.cpp", 1, L" (probe::Units)", L"", LogInf};
      site.Write(L"%s", text.c_str());
    } else if (cmd == L"sleep") {
      Sleep(static_cast<DWORD>(_wtoi(next())));
    } else if (cmd == L"signal") {
      UniqueHandle event = probe::NamedEvent(next());
      if (!event || !SetEvent(event.get())) return 2;
    } else if (cmd == L"wait") {
      UniqueHandle event = probe::NamedEvent(next());
      if (!event || WaitForSingleObject(event.get(), 20000) != WAIT_OBJECT_0) return 2;
    } else if (cmd == L"threads") {
      HANDLE t[2];
      for (int k = 0; k < 2; ++k)
        t[k] = CreateThread(nullptr, 0, probe::ThreadMain, reinterpret_cast<void*>(static_cast<INT_PTR>(k)), 0, nullptr);
      WaitForMultipleObjects(2, t, TRUE, INFINITE);
      CloseHandle(t[0]);
      CloseHandle(t[1]);
    }
  }
  return 0;
}
