// The owners of UniqueHandle.h close what they hold exactly once.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "UniqueHandle.h"

namespace {

std::vector<int> g_closed;

struct CountedTraits {
  using pointer = int;
  static int Invalid() { return -1; }
  static void Close(int h) { g_closed.push_back(h); }
};
using Counted = UniqueAny<CountedTraits>;

Counted Make(int h) { return Counted(h); }

// What another thread can take of the lock now; it gives back what it took.
struct OtherThread {
  bool exclusive = false;
  bool shared = false;
};

OtherThread TryFromAnotherThread(SRWLOCK* lock) {
  OtherThread got;
  std::thread([&] {
    if ((got.exclusive = TryAcquireSRWLockExclusive(lock) != FALSE)) ReleaseSRWLockExclusive(lock);
    if ((got.shared = TryAcquireSRWLockShared(lock) != FALSE)) ReleaseSRWLockShared(lock);
  }).join();
  return got;
}

enum class WayOut { End, Return, Throw };

// Holds the lock through an owner of type Lock, notes what another thread can
// take meanwhile, and leaves the owner's scope as `way` says.
template <class Lock>
int HoldAndLeave(SRWLOCK* lock, WayOut way, OtherThread* whileHeld) {
  Lock hold(lock);
  *whileHeld = TryFromAnotherThread(lock);
  if (way == WayOut::Return) return 1;
  if (way == WayOut::Throw) throw std::runtime_error("thrown while held");
  return 0;
}

template <class Lock>
void ExpectHeldAsNamedAndReleasedOnEveryWayOut(bool shared) {
  for (WayOut way : {WayOut::End, WayOut::Return, WayOut::Throw}) {
    SCOPED_TRACE(static_cast<int>(way));
    SRWLOCK lock = SRWLOCK_INIT;
    OtherThread whileHeld;
    try {
      HoldAndLeave<Lock>(&lock, way, &whileHeld);
      EXPECT_NE(WayOut::Throw, way);
    } catch (const std::runtime_error&) {
      EXPECT_EQ(WayOut::Throw, way);
    }
    EXPECT_FALSE(whileHeld.exclusive);
    EXPECT_EQ(shared, whileHeld.shared);
    OtherThread after = TryFromAnotherThread(&lock);
    EXPECT_TRUE(after.exclusive) << "released";
    EXPECT_TRUE(after.shared);
    // Released once: the lock is free for this thread too, in both modes.
    ASSERT_TRUE(TryAcquireSRWLockExclusive(&lock));
    ReleaseSRWLockExclusive(&lock);
  }
}

struct CountedUnknown : IUnknown {
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

}  // namespace

TEST(UniqueAny, ClosesOnceOnEveryWayOut) {
  g_closed.clear();
  {
    Counted a(1);
    Counted b = Make(2);        // moved: closed once, by b
    Counted c(std::move(a));    // a gives up 1
    EXPECT_FALSE(a);
    EXPECT_EQ(1, c.get());
    c = std::move(b);           // closes 1, takes 2
    EXPECT_EQ((std::vector<int>{1}), g_closed);
    int* slot = c.put();        // closes 2 and lends the slot
    EXPECT_EQ((std::vector<int>{1, 2}), g_closed);
    *slot = 3;
    Counted d(4);
    EXPECT_EQ(4, d.release());  // handed over: never closed here
    d.reset(5);
    d.reset();                  // closes 5
    Counted none;
    EXPECT_FALSE(none);
  }
  EXPECT_EQ((std::vector<int>{1, 2, 5, 3}), g_closed);
}

TEST(UniqueAny, KernelAndFileHandlesKnowTheirInvalidValue) {
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  UniqueFileHandle missing(CreateFileW(L"C:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(missing);
  HANDLE raw = event.get();
  event.reset();
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(raw, &flags)) << "closed";
}

TEST(UniqueHeapPtr, AZeroedBlockHasTheSizeAskedForAndOnlyZeros) {
  constexpr SIZE_T kBytes = 1025;
  auto block = MakeZeroedHeapPtr<unsigned char>(kBytes);
  ASSERT_TRUE(block);
  EXPECT_EQ(kBytes, HeapSize(GetProcessHeap(), 0, block.get()));
  size_t nonZero = 0;
  for (SIZE_T i = 0; i < kBytes; ++i) nonZero += block.get()[i] != 0;
  EXPECT_EQ(0u, nonZero);
}

TEST(SrwLockOwners, ExclusiveShutsOutEveryOtherHolderUntilItGoesOnAnyWayOut) {
  ExpectHeldAsNamedAndReleasedOnEveryWayOut<SrwExclusiveLock>(false);
}

TEST(SrwLockOwners, SharedAdmitsOtherReadersButNoWriterUntilItGoesOnAnyWayOut) {
  ExpectHeldAsNamedAndReleasedOnEveryWayOut<SrwSharedLock>(true);
}

TEST(ComPtr, HoldsOneReference) {
  CountedUnknown object;
  {
    ComPtr<IUnknown> a = ComPtr<IUnknown>::Attach(&object);
    EXPECT_EQ(1u, object.refs);
    ComPtr<IUnknown> b = a;  // a second reference
    EXPECT_EQ(2u, object.refs);
    ComPtr<IUnknown> c = std::move(a);
    EXPECT_EQ(2u, object.refs);
    EXPECT_FALSE(a);
    IUnknown** slot = b.put();  // releases b's reference
    EXPECT_EQ(1u, object.refs);
    EXPECT_EQ(nullptr, *slot);
  }
  EXPECT_EQ(0u, object.refs);
}
