// Owners of the handles, keys, modules, heap blocks and COM pointers that the
// suite holds: each closes what it holds exactly once, when it goes or is
// reset. A hand-over to another owner is a visible release().
//
//   UniqueHandle event(CreateEventW(...));      // null when none
//   UniqueFileHandle file(CreateFileW(...));    // INVALID_HANDLE_VALUE when none
//   UniqueRegKey key;
//   RegOpenKeyExW(root, path, 0, KEY_READ, key.put());
//   UniqueHeapPtr<wchar_t> text(AllocText(n));  // HeapFree on the process heap
//   auto record = MakeZeroedHeapPtr<USB_NODE_CONNECTION_NAME>(size);
//   ComPtr<IShellLinkW> link;
//   CoCreateInstance(..., IID_PPV_ARGS(link.put()));
//   { SrwExclusiveLock hold(&lock); ... }      // released on every way out
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <utility>

// A resource of type Traits::pointer, invalid when it equals Traits::Invalid(),
// closed by Traits::Close().
template <class Traits>
class UniqueAny {
 public:
  using pointer = typename Traits::pointer;

  UniqueAny() = default;
  explicit UniqueAny(pointer p) : p_(p) {}
  ~UniqueAny() { reset(); }
  UniqueAny(UniqueAny&& other) noexcept : p_(other.release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;

  pointer get() const { return p_; }
  bool is_valid() const { return p_ != Traits::Invalid(); }
  explicit operator bool() const { return is_valid(); }

  // Closes what is held and takes `p` (by default: nothing).
  void reset(pointer p = Traits::Invalid()) {
    pointer old = std::exchange(p_, p);
    if (old != Traits::Invalid()) Traits::Close(old);
  }
  // Gives up ownership without closing.
  pointer release() { return std::exchange(p_, Traits::Invalid()); }
  // For an out-parameter: closes what is held and lends the slot.
  pointer* put() {
    reset();
    return &p_;
  }

 private:
  pointer p_ = Traits::Invalid();
};

namespace unique_handle_detail {

struct KernelHandle {
  using pointer = HANDLE;
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};

// Files, devices and pipes, which report failure as INVALID_HANDLE_VALUE.
struct FileHandle {
  using pointer = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};

struct RegKey {
  using pointer = HKEY;
  static HKEY Invalid() { return nullptr; }
  static void Close(HKEY key) { ::RegCloseKey(key); }
};

struct Module {
  using pointer = HMODULE;
  static HMODULE Invalid() { return nullptr; }
  static void Close(HMODULE module) { ::FreeLibrary(module); }
};

template <class T>
struct HeapBlock {
  using pointer = T*;
  static T* Invalid() { return nullptr; }
  static void Close(T* block) { ::HeapFree(::GetProcessHeap(), 0, block); }
};

}  // namespace unique_handle_detail

using UniqueHandle = UniqueAny<unique_handle_detail::KernelHandle>;
using UniqueFileHandle = UniqueAny<unique_handle_detail::FileHandle>;
using UniqueRegKey = UniqueAny<unique_handle_detail::RegKey>;
using UniqueModule = UniqueAny<unique_handle_detail::Module>;
// A block of the process heap.
template <class T>
using UniqueHeapPtr = UniqueAny<unique_handle_detail::HeapBlock<T>>;

// A zero-filled block of `bytes` bytes of the process heap; empty when it
// cannot be had.
template <class T>
UniqueHeapPtr<T> MakeZeroedHeapPtr(SIZE_T bytes) {
  return UniqueHeapPtr<T>(static_cast<T*>(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes)));
}

// A COM interface pointer that holds one reference.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference that the caller owns.
  static ComPtr Attach(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  void reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  // Gives up the reference without releasing it.
  T* release() { return std::exchange(p_, nullptr); }
  // For an out-parameter: releases what is held and lends the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  // QueryInterface for another interface of the same object.
  template <class U>
  HRESULT As(ComPtr<U>* other) const {
    return p_ ? p_->QueryInterface(__uuidof(U), other->put_void()) : E_POINTER;
  }

 private:
  T* p_ = nullptr;
};

// Holds an SRW lock for as long as it lives, exclusively or shared.
template <void(WINAPI* Acquire)(PSRWLOCK), void(WINAPI* Release)(PSRWLOCK)>
class SrwLockHold {
 public:
  explicit SrwLockHold(SRWLOCK* lock) : lock_(lock) { Acquire(lock_); }
  ~SrwLockHold() { Release(lock_); }
  SrwLockHold(const SrwLockHold&) = delete;
  SrwLockHold& operator=(const SrwLockHold&) = delete;

 private:
  SRWLOCK* lock_;
};

using SrwExclusiveLock = SrwLockHold<::AcquireSRWLockExclusive, ::ReleaseSRWLockExclusive>;
using SrwSharedLock = SrwLockHold<::AcquireSRWLockShared, ::ReleaseSRWLockShared>;
