// The owning storage handle, its error policies and the exception it throws.
#include <windows.h>

#include <string>

#include "Storage"

namespace storage {

// The message reads "path(line) : text" plus a newline; for example, L"a.cpp", 12 and
// L"StorageException : Read" give "a.cpp(12) : StorageException : Read\n".
StorageException::StorageException(const wchar_t* sourcePath, int line, const wchar_t* text)
    : message(std::wstring(sourcePath) + L"(" + std::to_wstring(line) + L") : " + text + L"\n") {}

StorageException::StorageException(const StorageException& other) : message(other.message) {}

StorageException::~StorageException() = default;

// The pointer comes from the member string, so it stays valid only while this exception object
// lives.
const wchar_t* StorageException::GetErrorText() const {
  return message.c_str();
}

}  // namespace storage

// Only ThrowOnError throws; under any other policy the call returns and the caller carries on.
void ThrowReadError(const wchar_t* sourcePath, int line, StorageErrorPolicy policy) {
  if (policy == ThrowOnError) throw storage::StorageException(sourcePath, line, L"StorageException : Read");
}

// The source is left with a null count and object, so a later Release on it returns at once and
// the shared count is not decremented twice.
StorageHandle::StorageHandle(StorageHandle&& other) noexcept
    : errorPolicy(other.errorPolicy), refCount(other.refCount), storageObject(other.storageObject) {
  other.refCount = nullptr;
  other.storageObject = nullptr;
}

bool StorageHandle::IsOpen() const {
  return storageObject != nullptr && storageObject->IsOpen();
}

// Taking the pointer already held returns early; otherwise Release would delete the very object
// being taken. A non-null store gets a fresh count of one, and null leaves the handle empty.
void StorageHandle::Reset(storage::StorageInterface* store) {
  if (store == storageObject) return;
  long* count = store != nullptr ? new long(1) : nullptr;
  Release();
  refCount = count;
  storageObject = store;
}

// The fields are cleared before the atomic decrement, so this handle is empty even while others
// still share the object. Only the holder whose decrement reaches zero deletes both the count and
// the object.
void StorageHandle::Release() {
  if (refCount == nullptr) return;
  long* count = refCount;
  storage::StorageInterface* store = storageObject;
  refCount = nullptr;
  storageObject = nullptr;
  if (InterlockedDecrement(count) == 0) {
    delete count;
    delete store;
  }
}

// When Open fails, the store is deleted and the handle comes back empty with the policy still set.
// Callers see the failure through IsOpen, since nothing throws here.
StorageHandle OpenIniStorage(const wchar_t* file, const wchar_t* section, StorageErrorPolicy policy) {
  StorageHandle handle(policy);
  auto* store = new storage::IniFileStorage;
  if (store->Open(file, section)) {
    handle.Reset(store);
  } else {
    delete store;
  }
  return handle;
}
