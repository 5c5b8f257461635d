#include "PluginCall.h"

extern "C" {
EXCEPTION_DISPOSITION PluginCallHandler(EXCEPTION_RECORD* pRecord, void* pFrame, CONTEXT* pContext,
                                        DISPATCHER_CONTEXT* pDispatch);
// Where the guard goes on once the plug-in's frames are unwound.
void PluginCallUnwound();
}

// The guard's frame carries PluginCallHandler for exceptions and unwinding.
// The instruction after the call keeps the unwinder from taking the return
// address for the epilogue, where it would call no handler.
asm(R"(
    .text
    .p2align 4
    .globl PluginCallGuarded
    .def PluginCallGuarded; .scl 2; .type 32; .endef
    .seh_proc PluginCallGuarded
PluginCallGuarded:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler PluginCallHandler, @except, @unwind
    movq %rcx, %rax
    movq %rdx, %rcx
    movq %r8, %rdx
    movq %r9, %r8
    movq 80(%rsp), %r9
    callq *%rax
    movl %eax, %eax
    .globl PluginCallUnwound
PluginCallUnwound:
    addq $40, %rsp
    ret
    .seh_endproc
)");

namespace {

// What the platform's compiler raises for a C++ throw. On x86-64 its four
// parameters are this magic number, the thrown object, its throw information
// and the image base that the information's offsets count from.
constexpr DWORD kCxxException = 0xE06D7363;
constexpr ULONG_PTR kCxxMagic = 0x19930520;

// The throw information as that compiler lays it out on x86-64.
struct ThrowInfo {
  uint32_t attributes;
  uint32_t destructor;  // the object's destructor, from the image base; 0 for none
  uint32_t forwardCompat;
  uint32_t catchableTypes;
};

bool IsCxxThrow(const EXCEPTION_RECORD* pRecord) {
  return pRecord->ExceptionCode == kCxxException && pRecord->NumberParameters == 4 &&
         pRecord->ExceptionInformation[0] == kCxxMagic;
}

// What the end of a catch of that compiler does with the thrown object.
void DestroyThrown(const EXCEPTION_RECORD* pRecord) {
  void* pObject = reinterpret_cast<void*>(pRecord->ExceptionInformation[1]);
  const auto* pInfo = reinterpret_cast<const ThrowInfo*>(pRecord->ExceptionInformation[2]);
  if (pObject == nullptr || pInfo == nullptr || pInfo->destructor == 0) return;
  auto pfnDestructor = reinterpret_cast<void (*)(void*)>(pRecord->ExceptionInformation[3] + pInfo->destructor);
  pfnDestructor(pObject);
}

}  // namespace

// Takes a C++ exception of the platform's compiler and nothing else: any
// other structured exception (an access violation, a breakpoint, a code of
// the plug-in's own) may come from a plug-in that has corrupted the process,
// and goes on to the next handler. The plug-in's frames are unwound by the
// platform, as that compiler's catch would unwind them; once they are, the
// unwinding reaches this frame, the object is destroyed while the stack
// that holds it is still intact, and the guard returns kPluginThrew.
EXCEPTION_DISPOSITION PluginCallHandler(EXCEPTION_RECORD* pRecord, void* pFrame, CONTEXT* pContext,
                                        DISPATCHER_CONTEXT* pDispatch) {
  if (!IsCxxThrow(pRecord)) return ExceptionContinueSearch;
  if (pRecord->ExceptionFlags & EXCEPTION_UNWINDING) {
    // Only this handler's own unwinding ends in this frame.
    if (pRecord->ExceptionFlags & EXCEPTION_TARGET_UNWIND) DestroyThrown(pRecord);
    return ExceptionContinueSearch;
  }
  RtlUnwindEx(pFrame, reinterpret_cast<void*>(&PluginCallUnwound), pRecord, reinterpret_cast<void*>(kPluginThrew),
              pContext, pDispatch->HistoryTable);
  return ExceptionContinueSearch;
}
