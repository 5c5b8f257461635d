// The guard around calls into plug-ins, as the platform's unwinder sees it:
// its frame must lead back to its caller and name its handler, or every
// exception that passes it is dispatched wrongly.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "PluginCall.h"

extern "C" {
EXCEPTION_DISPOSITION PluginCallHandler(EXCEPTION_RECORD*, void*, CONTEXT*, DISPATCHER_CONTEXT*);
// The guard's code where it goes on after the call.
extern const uint8_t PluginCallUnwound[];
}

namespace {

TEST(PluginCallGuard, ItsFrameLeadsBackToItsCallerAndNamesItsHandler) {
  // The instruction after the call: what a frame inside the guard returns to.
  const DWORD64 pc = reinterpret_cast<DWORD64>(PluginCallUnwound) - 2;
  ASSERT_EQ(0, memcmp(reinterpret_cast<const void*>(pc), "\x89\xc0", 2)) << "movl %eax, %eax";
  DWORD64 imageBase = 0;
  PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(pc, &imageBase, nullptr);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(reinterpret_cast<DWORD64>(&PluginCallGuarded), imageBase + entry->BeginAddress);

  // The guard's own 40 bytes, then the return address into its caller.
  alignas(16) DWORD64 stack[8] = {};
  stack[5] = 0x123456789A;
  for (DWORD kind : {UNW_FLAG_EHANDLER, UNW_FLAG_UHANDLER}) {
    SCOPED_TRACE(kind == UNW_FLAG_EHANDLER ? "exception" : "unwinding");
    CONTEXT context = {};
    context.Rip = pc;
    context.Rsp = reinterpret_cast<DWORD64>(stack);
    void* handlerData = nullptr;
    DWORD64 establisher = 0;
    PEXCEPTION_ROUTINE handler =
        RtlVirtualUnwind(kind, imageBase, pc, entry, &context, &handlerData, &establisher, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(&PluginCallHandler), reinterpret_cast<void*>(handler));
    EXPECT_EQ(reinterpret_cast<DWORD64>(stack), establisher);
    EXPECT_EQ(0x123456789Au, context.Rip);
    EXPECT_EQ(reinterpret_cast<DWORD64>(stack + 6), context.Rsp);
  }
}

}  // namespace
