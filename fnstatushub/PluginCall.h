// Calls into a hotkey plug-in. A plug-in built with the platform's own
// compiler throws its C++ exceptions as structured exceptions, which no catch
// of ours sees: the guard takes them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <type_traits>

// Thrown in the hub's own frame, once the plug-in's frames are unwound and its
// exception object is destroyed, for a plug-in that threw a C++ exception of
// the platform's compiler. Callers answer it as any exception of a plug-in.
struct PluginThrew {};

// The guard (x86-64): calls pfn with up to four integer or pointer arguments.
// The low 32 bits hold its result; kPluginThrew means it threw.
extern "C" uint64_t PluginCallGuarded(const void* pfn, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
constexpr uint64_t kPluginThrew = uint64_t{1} << 32;

namespace plugin_call {

template <class T>
uintptr_t Word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uintptr_t), "an integer or a pointer");
    return static_cast<uintptr_t>(value);
  }
}

}  // namespace plugin_call

// pfn(args...) through the guard.
template <class... Params, class... Args>
int CallPlugin(int(WINAPI* pfn)(Params...), Args... args) {
  static_assert(sizeof...(Params) <= 4 && sizeof...(Args) == sizeof...(Params), "four arguments at most");
  const uintptr_t words[4] = {plugin_call::Word(static_cast<Params>(args))...};
  const uint64_t result =
      PluginCallGuarded(reinterpret_cast<const void*>(pfn), words[0], words[1], words[2], words[3]);
  if (result == kPluginThrew) throw PluginThrew();
  return static_cast<int>(static_cast<uint32_t>(result));
}
