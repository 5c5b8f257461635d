// The button programs' slot read, called directly on values of a key of this
// process's own, with slots that hold other bytes before the read: what the
// read leaves in them shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RegSlot.h"
#include "support/Registry.h"

namespace {

using Bytes = std::vector<BYTE>;

// Expected slot contents: the text's units first, then zero bytes for the rest of slotUnits.
Bytes Units(const std::wstring& text, size_t slotUnits) {
  Bytes b(slotUnits * sizeof(wchar_t), 0);
  memcpy(b.data(), text.data(), text.size() * sizeof(wchar_t));
  return b;
}

}  // namespace

TEST(ReadRegSlot, CopiesTheValueToTheStartOfAZeroFilledSlot) {
  // The process id keeps concurrent test processes on separate keys.
  const std::wstring path = L"Software\\KbdTest\\RegSlot" + std::to_wstring(GetCurrentProcessId());
  support::RegistrySandbox reg(HKEY_CURRENT_USER, path);
  struct Case {
    const char* name;
    std::function<bool(support::RegistrySandbox&)> value;  // sets "v"; false when it could not
    DWORD slotBytes;
    bool text;
    bool read;
    Bytes slot;      // what the slot holds afterwards
    DWORD type;      // reported on a read
  };
  // Declared outside the cases so the first lambda can capture it by reference and pass its
  // address.
  const BYTE one = 1;
  // Text cases use 520 bytes: 259 units plus the zero fill leave a terminator, while 260 units
  // fill the slot without one and fail.
  const Case cases[] = {
      {"one byte in a number slot", [&](support::RegistrySandbox& r) { return r.SetRaw(L"", L"v", REG_BINARY, &one, 1); },
       4, false, true, {1, 0, 0, 0}, REG_BINARY},
      {"no bytes", [](support::RegistrySandbox& r) { return r.SetRaw(L"", L"v", REG_BINARY, nullptr, 0); }, 4, false,
       true, Bytes(4, 0), REG_BINARY},
      {"five bytes do not fit four",
       [](support::RegistrySandbox& r) {
         // Five bytes exceed the four-byte slot, so the read fails and leaves zeros.
         const BYTE five[5] = {1, 2, 3, 4, 5};
         return r.SetRaw(L"", L"v", REG_BINARY, five, 5);
       },
       4, false, false, Bytes(4, 0), 0},
      {"a missing value", [](support::RegistrySandbox& r) { return r.CreateKey(); }, 4, false, false, Bytes(4, 0), 0},
      {"a text without its terminator",
       [](support::RegistrySandbox& r) { return r.SetUnterminated(L"", L"v", L"Notepad"); }, 520, true, true,
       Units(L"Notepad", 260), REG_SZ},
      {"259 characters without a terminator",
       [](support::RegistrySandbox& r) { return r.SetUnterminated(L"", L"v", std::wstring(259, L'A')); }, 520, true,
       true, Units(std::wstring(259, L'A'), 260), REG_SZ},
      {"260 characters without a terminator",
       [](support::RegistrySandbox& r) { return r.SetUnterminated(L"", L"v", std::wstring(260, L'A')); }, 520, true,
       false, Bytes(520, 0), 0},
      {"a text that ends before the slot does",
       [](support::RegistrySandbox& r) {
         // Six letters, a zero unit, then x up to 260 units: the terminator is inside the slot, so
         // the bytes after it are kept as stored.
         std::wstring t = L"Dimmer";
         t.push_back(L'\0');
         t.append(260 - t.size(), L'x');
         // Binary: the registry would count the string's own terminator into a text value.
         return r.SetRaw(L"", L"v", REG_BINARY, t.data(), 520);
       },
       520, true, true, [] {
         std::wstring t = L"Dimmer";
         t.push_back(L'\0');
         t.append(260 - t.size(), L'x');
         return Units(t, 260);
       }(),
       REG_BINARY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Deleting the key first means a case never sees the last case's value.
    support::DeleteKeyTree(HKEY_CURRENT_USER, path);
    ASSERT_TRUE(c.value(reg));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key));
    // The 0xCC fill shows every byte the read wrote or zeroed.
    Bytes slot(c.slotBytes, 0xCC);
    // 0xABCD stays when a failed read leaves the type alone.
    DWORD type = 0xABCD;
    EXPECT_EQ(c.read, ReadRegSlot(key, L"v", slot.data(), c.slotBytes, c.text, &type));
    RegCloseKey(key);
    EXPECT_EQ(c.slot, slot);
    EXPECT_EQ(c.read ? c.type : 0xABCDu, type);
  }
}

// The slot is zeroed before the null key is checked, so even this failure clears it.
TEST(ReadRegSlot, WithoutAKeyNothingIsReadAndTheSlotIsZero) {
  Bytes slot(4, 0xCC);
  EXPECT_FALSE(ReadRegSlot(nullptr, L"v", slot.data(), 4, false));
  EXPECT_EQ(Bytes(4, 0), slot);
}
