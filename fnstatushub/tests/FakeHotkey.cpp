// A hotkey plug-in whose answers each test scripts, for the hub's tests.
//
// The plug-in knows itself by its file's base name ("PadKey" for PadKey.dll).
// Environment variables, read on every call:
//   FAKEKEY_<Base>_INIT      result of InitializeHotkeyDll (default 0)
//   FAKEKEY_<Base>_DISPLAY   result of GetDisplayItemInfo (default 0)
//   FAKEKEY_<Base>_ITEM      item written by GetCurrentItem (unset: none written)
//   FAKEKEY_<Base>_ITEMRC    result of GetCurrentItem (default 0)
//   FAKEKEY_<Base>_TEXT      text written by GetCustomItemText (unset: none;
//                            "*<n>": n letters "N", no terminator of its own)
//   FAKEKEY_<Base>_TEXTRC    result of GetCustomItemText (default 0)
// These four return their 32-bit result with bit 32 of RAX set: what lies
// above the result is not the caller's to read.
// "!" as INIT, DISPLAY, ITEMRC or TEXT: that call writes nothing and throws a
// C++ exception instead of returning; "!int" throws an int, no standard exception.
// Or it raises what a plug-in built with the platform's own compiler raises for
// a C++ throw, from beneath a frame of that kind, which traces "unwound" when
// the unwinding passes it; the object thrown lies on the stack of the frame
// that throws:
//   "!cxx"          whose throw information names a destructor, which traces
//                   "destroyed intact" (or "destroyed overwritten")
//   "!cxx-nodtor"   whose throw information names none
//   "!cxx-noinfo"   with no throw information, as a rethrow has
//   "!cxx-noobject" whose throw information names a destructor, but no object
//   "!cxx-magic"    the same exception code with another magic number
//   "!cxx-three"    the same with three parameters, as on i386
// Or other structured exceptions: "!av" writes to address 0, "!break" is a
// breakpoint, "!own" raises the code 0xE0000042, "!own-shaped" that code with
// the four parameters of a C++ throw.
//   FAKEKEY_TRACE            file that every call appends one line to
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string>

extern "C" {
// Calls raise(how) from a frame with an unwind handler of its own, as a frame
// of the platform's compiler that holds an object to destroy has.
void RaiseBeneathAFrame(void (*raise)(int), int how);
EXCEPTION_DISPOSITION FrameUnwinding(EXCEPTION_RECORD* record, void*, CONTEXT*, void*);
}

// The exports of the contract that the hub calls, each in front of its body.
asm(R"(
    .macro export name
    .text
    .p2align 4
    .globl \name
    .def \name; .scl 2; .type 32; .endef
    .seh_proc \name
\name:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    callq Fake\name
    movl %eax, %eax
    btsq $32, %rax
    addq $40, %rsp
    ret
    .seh_endproc
    .endm
    export InitializeHotkeyDll
    export GetDisplayItemInfo
    export GetCurrentItem
    export GetCustomItemText
)");

asm(R"(
    .text
    .p2align 4
    .globl RaiseBeneathAFrame
    .def RaiseBeneathAFrame; .scl 2; .type 32; .endef
    .seh_proc RaiseBeneathAFrame
RaiseBeneathAFrame:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler FrameUnwinding, @unwind
    movq %rcx, %rax
    movl %edx, %ecx
    callq *%rax
    nop
    addq $40, %rsp
    ret
    .seh_endproc
)");

namespace {

HMODULE g_hSelf = nullptr;
uint32_t* g_pInitWord = nullptr;

void Trace(const char* format, ...);

std::wstring BaseName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_hSelf, path, MAX_PATH);
  std::wstring name = path;
  size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  return name;
}

bool Setting(const wchar_t* what, std::wstring* value) {
  std::wstring name = L"FAKEKEY_" + BaseName() + L"_" + what;
  wchar_t buffer[1024];
  DWORD n = GetEnvironmentVariableW(name.c_str(), buffer, 1024);
  if (n == 0 || n >= 1024) return false;
  value->assign(buffer, n);
  return true;
}

enum class Raise {
  None,
  Standard,
  Int,
  Cxx,
  CxxNoDestructor,
  CxxNoInfo,
  CxxNoObject,
  CxxMagic,
  CxxThree,
  Violation,
  Breakpoint,
  Own,
  OwnShaped
};

Raise AskedToRaise(const wchar_t* what) {
  static const struct {
    const wchar_t* value;
    Raise raise;
  } kRaises[] = {{L"!", Raise::Standard},
                 {L"!int", Raise::Int},
                 {L"!cxx", Raise::Cxx},
                 {L"!cxx-nodtor", Raise::CxxNoDestructor},
                 {L"!cxx-noinfo", Raise::CxxNoInfo},
                 {L"!cxx-noobject", Raise::CxxNoObject},
                 {L"!cxx-magic", Raise::CxxMagic},
                 {L"!cxx-three", Raise::CxxThree},
                 {L"!av", Raise::Violation},
                 {L"!break", Raise::Breakpoint},
                 {L"!own", Raise::Own},
                 {L"!own-shaped", Raise::OwnShaped}};
  std::wstring value;
  if (!Setting(what, &value)) return Raise::None;
  for (const auto& r : kRaises) {
    if (value == r.value) return r.raise;
  }
  return Raise::None;
}

// The thrown object and the throw information, laid out as the platform's
// compiler lays them out on x86-64 (offsets from the image base).
constexpr uint32_t kThrownMark = 0x7E57AB1E;
struct Thrown {
  uint32_t mark;
  char rest[60];
};
struct ThrowInfo {
  uint32_t attributes;
  uint32_t destructor;
  uint32_t forwardCompat;
  uint32_t catchableTypes;
};

// Placed after the rest of the code, as a real plug-in's code lies more than
// 64 KiB past its image base.
__attribute__((section(".text$zz"), noinline)) void DestroyThrown(Thrown* self) {
  Trace("destroyed %s", self->mark == kThrownMark ? "intact" : "overwritten");
  self->mark = 0;
}

__attribute__((noinline)) void RaiseStructured(int how) {
  auto raise = static_cast<Raise>(how);
  if (raise == Raise::Violation) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  } else if (raise == Raise::Breakpoint) {
    DebugBreak();
  } else if (raise == Raise::Own) {
    RaiseException(0xE0000042, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  }
  Thrown object = {};
  object.mark = kThrownMark;
  static ThrowInfo info = {};
  info.destructor = raise == Raise::CxxNoDestructor
                        ? 0
                        : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&DestroyThrown) -
                                                reinterpret_cast<uintptr_t>(g_hSelf));
  const ULONG_PTR parameters[4] = {raise == Raise::CxxMagic ? 0x01994000u : 0x19930520u,
                                   raise == Raise::CxxNoObject ? 0 : reinterpret_cast<ULONG_PTR>(&object),
                                   raise == Raise::CxxNoInfo ? 0 : reinterpret_cast<ULONG_PTR>(&info),
                                   reinterpret_cast<ULONG_PTR>(g_hSelf)};
  RaiseException(raise == Raise::OwnShaped ? 0xE0000042 : 0xE06D7363, EXCEPTION_NONCONTINUABLE,
                 raise == Raise::CxxThree ? 3 : 4, parameters);
}

void ThrowIfAsked(const wchar_t* what, const char* function) {
  const Raise raise = AskedToRaise(what);
  if (raise == Raise::None) return;
  if (raise == Raise::Standard) throw std::runtime_error(function);
  if (raise == Raise::Int) throw 42;
  RaiseBeneathAFrame(&RaiseStructured, static_cast<int>(raise));
}

int Number(const wchar_t* what, int fallback) {
  std::wstring value;
  if (!Setting(what, &value)) return fallback;
  return static_cast<int>(wcstoul(value.c_str(), nullptr, 0));
}

void Trace(const char* format, ...) {
  wchar_t file[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"FAKEKEY_TRACE", file, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  char line[512];
  std::wstring base = BaseName();
  int used = snprintf(line, sizeof line, "%ls ", base.c_str());
  va_list args;
  va_start(args, format);
  vsnprintf(line + used, sizeof line - used, format, args);
  va_end(args);
  FILE* f = _wfopen(file, L"ab");
  if (f == nullptr) return;
  fprintf(f, "%s\r\n", line);
  fclose(f);
}

const char* Word(const uint32_t* p) {
  static char text[4][32];
  static int next = 0;
  char* out = text[next++ % 4];
  if (p == nullptr) return "null";
  snprintf(out, 32, "%u", *p);
  return out;
}

}  // namespace

EXCEPTION_DISPOSITION FrameUnwinding(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
  if (record->ExceptionFlags & EXCEPTION_UNWINDING) Trace("unwound");
  return ExceptionContinueSearch;
}

extern "C" {

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    g_hSelf = hInstance;
    Trace("attach");
  } else if (dwReason == DLL_PROCESS_DETACH) {
    Trace("detach");
  }
  return TRUE;
}

int WINAPI FakeInitializeHotkeyDll(void* pFirst, uint32_t* pdwSecond) {
  g_pInitWord = pdwSecond;
  Trace("InitializeHotkeyDll first=%s second=%s", pFirst == nullptr ? "null" : "set", Word(pdwSecond));
  ThrowIfAsked(L"INIT", "InitializeHotkeyDll");
  return Number(L"INIT", 0);
}

int WINAPI FakeGetDisplayItemInfo(uint32_t* pdwFirst, uint32_t* pdwSecond, uint32_t* pdwThird) {
  Trace("GetDisplayItemInfo first=%s second=%s third=%s", Word(pdwFirst), Word(pdwSecond),
        pdwThird != nullptr && pdwThird == g_pInitWord ? "init" : "other");
  ThrowIfAsked(L"DISPLAY", "GetDisplayItemInfo");
  return Number(L"DISPLAY", 0);
}

int WINAPI FakeGetCurrentItem(uint32_t* pdwItem, uint32_t* pdwSecond) {
  Trace("GetCurrentItem item=%s second=%s", Word(pdwItem), Word(pdwSecond));
  ThrowIfAsked(L"ITEMRC", "GetCurrentItem");
  std::wstring value;
  if (pdwItem != nullptr && Setting(L"ITEM", &value)) *pdwItem = static_cast<uint32_t>(wcstoul(value.c_str(), nullptr, 0));
  return Number(L"ITEMRC", 0);
}

int WINAPI FakeGetCustomItemText(uint32_t dwItem, wchar_t* pszText, uint32_t cbText, uint32_t* pdwWord) {
  bool zeroed = true;
  for (uint32_t i = 0; pszText != nullptr && i < cbText / sizeof(wchar_t); ++i) zeroed = zeroed && pszText[i] == 0;
  Trace("GetCustomItemText item=%u size=%u buffer=%s word=%s", dwItem, cbText, zeroed ? "zero" : "dirty", Word(pdwWord));
  ThrowIfAsked(L"TEXT", "GetCustomItemText");
  std::wstring text;
  if (pszText != nullptr && Setting(L"TEXT", &text)) {
    size_t room = cbText / sizeof(wchar_t);
    if (!text.empty() && text[0] == L'*') {
      size_t n = wcstoul(text.c_str() + 1, nullptr, 10);
      for (size_t i = 0; i < n && i < room; ++i) pszText[i] = L'N';
    } else {
      for (size_t i = 0; i <= text.size() && i < room; ++i) pszText[i] = i < text.size() ? text[i] : L'\0';
    }
  }
  return Number(L"TEXTRC", 0);
}

int WINAPI SelectItem(uint32_t dwItem, void*) {
  Trace("SelectItem item=%u", dwItem);
  return 0;
}

int WINAPI FocusItem(uint32_t dwItem, void*) {
  Trace("FocusItem item=%u", dwItem);
  return 0;
}

int WINAPI FinalizeHotkeyDll() {
  Trace("FinalizeHotkeyDll");
  return 0;
}

int WINAPI IsDualBrtCtrl(void* p) {
  Trace("IsDualBrtCtrl");
  return p == nullptr ? -1 : 0;
}

}  // extern "C"
