// Keys, sub-keys, enumeration and deletion of the INI-file store, and the rules
// that keep its files readable: encoding, names, closed stores.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IniFixture.h"
#include "Storage"

using namespace storage_test;
using storage::IniFileStorage;
using storage::StorageInterface;

// The key opens on a section named exactly like it, or on one that continues with a backslash,
// with ASCII case folded. That is why "AppShortcuts" and "AppShortcutX\Extra" fail, and why a
// section above the key, as in "App" for "App\Shortcut", does not open it. An empty or null key
// opens nothing.
TEST(IniFileStorageKeys, OpenFindsTheKeyOrASectionBelowItIgnoringAsciiCase) {
  struct Case {
    std::wstring file;  // UTF-16 text; empty: no file at all
    const wchar_t* section;
    bool opens;
  };
  const Case cases[] = {
      {L"[AppShortcut]\r\n", L"AppShortcut", true},
      {L"[appshortcut]\r\n", L"AppShortcut", true},
      {L"[AppShortcut\\Extra]\r\nk=1\r\n", L"AppShortcut", true},
      {L"[APPSHORTCUT\\x\\y]\r\n", L"appShortcut", true},
      {L"[AppShortcuts]\r\n", L"AppShortcut", false},
      {L"[AppShortcutX\\Extra]\r\n", L"AppShortcut", false},
      {L"[App]\r\n", L"App\\Shortcut", false},
      {L"[\x00C4]\r\n", L"\x00E4", false},  // only ASCII letters match without case
      {L"[\x00C4]\r\n", L"\x00C4", true},
      {L"[A]\r\n", L"", false},
      {L"[A]\r\n", nullptr, false},
      {L"", L"A", false},
  };
  // One Scratch serves all the cases, and each case writes a file of its own.
  Scratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.file) + " / " + (c.section ? support::Utf8(c.section) : "null"));
    // An empty text means a fresh path that is never written, so Open meets a missing file.
    std::wstring path = c.file.empty() ? scratch.NewPath() : scratch.Utf16(c.file);
    // Each case uses a new store, because a failed Open keeps an earlier key, and IsOpen would
    // then still report an earlier success.
    IniFileStorage store;
    EXPECT_EQ(c.opens, store.Open(path.c_str(), c.section));
    EXPECT_EQ(c.opens, store.IsOpen());
  }
  // A null file path is refused by both Open and Create.
  IniFileStorage store;
  EXPECT_FALSE(store.Open(nullptr, L"A"));
  EXPECT_FALSE(store.Create(nullptr, L"A"));
}

// Open succeeds through the section below, but values are read only from the key's own section, so
// Target is not found and the out text keeps its old content.
TEST(IniFileStorageKeys, AKeyThatExistsOnlyBelowHasNoValues) {
  Scratch scratch;
  std::wstring path = scratch.Ansi("[AppShortcut\\Extra]\r\nTarget=x\r\n");
  IniFileStorage store;
  ASSERT_TRUE(store.Open(path.c_str(), L"AppShortcut"));
  std::wstring text = L"untouched";
  EXPECT_FALSE(store.GetStringValue(L"Target", text));
  EXPECT_EQ(L"untouched", text);
}

// Create on a missing path writes a UTF-16 file that holds only the header. A second store opening
// it in other letter case sees that key with no values.
TEST(IniFileStorageKeys, CreateMakesAMissingFileAsUtf16WithTheEmptySection) {
  Scratch scratch;
  std::wstring path = scratch.NewPath();
  IniFileStorage store;
  ASSERT_TRUE(store.Create(path.c_str(), L"Settings\\Display"));
  EXPECT_TRUE(store.IsOpen());
  EXPECT_TRUE(IsUtf16File(path));
  EXPECT_EQ(Names{L"Settings\\Display"}, Sections(path));
  IniFileStorage again;
  EXPECT_TRUE(again.Open(path.c_str(), L"settings\\display"));
  Names values;
  EXPECT_TRUE(again.EnumValues(values));
  EXPECT_TRUE(values.empty());
}

// Both files already hold the key, so Create succeeds and the file stays byte for byte the same.
TEST(IniFileStorageKeys, CreateWritesNothingWhenTheKeyExists) {
  const std::string files[] = {
      "[A\\B]\r\nk=1\r\n",       // exists through a section below it
      "[a]\r\nk=1\r\n[b]\r\n",   // exists itself
  };
  Scratch scratch;
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    std::wstring path = scratch.Ansi(file);
    IniFileStorage store;
    EXPECT_TRUE(store.Create(path.c_str(), L"A"));
    EXPECT_EQ(file, support::ReadFileBytes(path));
  }
}

// Create on an existing file adds to it in the encoding it already has: the ANSI file stays ANSI,
// and the UTF-16 file round-trips characters outside the ANSI code page.
TEST(IniFileStorageKeys, ExistingFilesKeepTheirEncoding) {
  Scratch scratch;
  std::wstring ansi = scratch.Ansi("[Old]\r\nk=1\r\n");
  IniFileStorage store;
  ASSERT_TRUE(store.Create(ansi.c_str(), L"New"));
  ASSERT_TRUE(store.SetStringValue(L"v", L"plain"));
  EXPECT_FALSE(IsUtf16File(ansi));
  // A string value is stored in double quotes, which reading removes.
  EXPECT_EQ(L"\"plain\"", StoredText(ansi, L"v").value_or(L""));

  std::wstring wide = scratch.Utf16(L"[Old]\r\nk=1\r\n");
  ASSERT_TRUE(store.Create(wide.c_str(), L"New"));
  ASSERT_TRUE(store.SetStringValue(L"v", L"\x65E5\x672C"));
  EXPECT_TRUE(IsUtf16File(wide));
  std::wstring back;
  EXPECT_TRUE(store.GetStringValue(L"v", back));
  EXPECT_EQ(L"\x65E5\x672C", back);
}

// The text, the value name and the key path all use characters outside the ANSI code page, and the
// text includes a surrogate pair.
TEST(IniFileStorageKeys, TextOutsideTheAnsiCodePageSurvivesInAFileTheStoreCreates) {
  Scratch scratch;
  const std::wstring text = L"\x65E5\x672C\x8A9E \x0416 \x00E9 \xD83D\xDE00";
  const std::wstring name = L"\x540D\x524D";
  const std::wstring key = L"\x8A2D\x5B9A\\\x0416";
  std::wstring path = scratch.NewPath();
  {
    IniFileStorage store;
    ASSERT_TRUE(store.Create(path.c_str(), key.c_str()));
    ASSERT_TRUE(store.SetStringValue(name.c_str(), text));
  }
  // A file that vanished under an open store is made again the same way.
  std::wstring later = scratch.NewPath();
  IniFileStorage store;
  ASSERT_TRUE(store.Create(later.c_str(), L"S"));
  // The file is deleted under the open store, and the next write still succeeds.
  ASSERT_TRUE(DeleteFileW(later.c_str()));
  ASSERT_TRUE(store.SetStringValue(L"v", text));

  // Both files are checked the same way: each must be UTF-16 and read back whole by a new store.
  for (const auto& [file, section, value] : {std::tuple{path, key, name}, std::tuple{later, std::wstring(L"S"), std::wstring(L"v")}}) {
    EXPECT_TRUE(IsUtf16File(file));
    IniFileStorage reader;
    ASSERT_TRUE(reader.Open(file.c_str(), section.c_str()));
    std::wstring back;
    EXPECT_TRUE(reader.GetStringValue(value.c_str(), back));
    EXPECT_EQ(text, back);
  }
}

// A missing section, a missing file and an empty key each fail and leave the store on A, still
// able to read k. Only Close ends the key, after which Open works again.
TEST(IniFileStorageKeys, AFailedOpenKeepsTheOldKeyAndCloseEndsIt) {
  Scratch scratch;
  std::wstring path = scratch.Ansi("[A]\r\nk=a\r\n");
  IniFileStorage store;
  ASSERT_TRUE(store.Open(path.c_str(), L"A"));
  EXPECT_FALSE(store.Open(path.c_str(), L"Missing"));
  EXPECT_FALSE(store.Open(scratch.NewPath().c_str(), L"A"));
  EXPECT_FALSE(store.Open(path.c_str(), L""));
  EXPECT_TRUE(store.IsOpen());
  std::wstring text;
  EXPECT_TRUE(store.GetStringValue(L"k", text));
  EXPECT_EQ(L"a", text);

  store.Close();
  EXPECT_FALSE(store.IsOpen());
  EXPECT_TRUE(store.Open(path.c_str(), L"A"));
  EXPECT_TRUE(store.IsOpen());
}

// Sub-key names fold case, so "b" finds A\B, and a missing name gives null.
TEST(IniFileStorageKeys, SubKeysAreIndependentObjects) {
  Scratch scratch;
  std::wstring path = scratch.Ansi("[A]\r\nk=top\r\n[A\\B]\r\nk=below\r\n");
  IniFileStorage store;
  ASSERT_TRUE(store.Open(path.c_str(), L"A"));

  std::unique_ptr<StorageInterface> sub(store.OpenSubKey(L"b"));
  ASSERT_NE(nullptr, sub);
  std::wstring text;
  EXPECT_TRUE(sub->GetStringValue(L"k", text));
  EXPECT_EQ(L"below", text);
  EXPECT_EQ(nullptr, store.OpenSubKey(L"Missing"));

  // An empty or null name gives a second object on the same key; destroying it leaves the parent
  // open.
  for (const wchar_t* same : {L"", static_cast<const wchar_t*>(nullptr)}) {
    std::unique_ptr<StorageInterface> twin(store.OpenSubKey(same));
    ASSERT_NE(nullptr, twin);
    EXPECT_TRUE(twin->GetStringValue(L"k", text));
    EXPECT_EQ(L"top", text);
    twin.reset();
    EXPECT_TRUE(store.IsOpen());
  }

  // The new section A\C\D appears after the value is written, and it follows the sections that
  // were already there.
  std::unique_ptr<StorageInterface> made(store.CreateSubKey(L"C\\D"));
  ASSERT_NE(nullptr, made);
  EXPECT_TRUE(made->SetDWordValue(L"n", 5));
  EXPECT_EQ((Names{L"A", L"A\\B", L"A\\C\\D"}), Sections(path));

  // A sub-key lives on without the object that made it.
  store.Close();
  uint32_t n = 0;
  EXPECT_TRUE(made->GetDWordValue(L"n", n));
  EXPECT_EQ(5u, n);
}

// Only direct children that have a section of their own are listed, relative to A. B is listed,
// but C (two levels down) is not, and neither is D (known only through A\D\E). AB and X\A\G do not
// continue from A plus a backslash. a\F is found with case folded and reported as "F", and "A\"
// gives an empty name. Names are appended to what the vector holds, so a second call repeats them.
TEST(IniFileStorageKeys, EnumSubKeysListsDirectSubKeysWithSectionsOfTheirOwn) {
  Scratch scratch;
  std::wstring path = scratch.Ansi(
      "[A]\r\n[A\\B]\r\n[A\\B\\C]\r\n[A\\D\\E]\r\n[AB]\r\n[a\\F]\r\n[A\\]\r\n[X\\A\\G]\r\n");
  IniFileStorage store;
  ASSERT_TRUE(store.Open(path.c_str(), L"A"));
  Names names = {L"kept"};
  EXPECT_TRUE(store.EnumSubKeys(names));
  EXPECT_EQ((Names{L"kept", L"B", L"F", L""}), names);
  EXPECT_TRUE(store.EnumSubKeys(names));
  EXPECT_EQ((Names{L"kept", L"B", L"F", L"", L"B", L"F", L""}), names);
}

// Names come in file order, including one with an empty value and one in quotes kept with its
// quotes. A\B's value is not listed. A second call appends again.
TEST(IniFileStorageKeys, EnumValuesListsTheKeyNamesInFileOrder) {
  Scratch scratch;
  std::wstring path = scratch.Ansi("[A]\r\nzeta=1\r\nalpha=\r\n\"quoted\"=2\r\n[A\\B]\r\nbelow=3\r\n");
  IniFileStorage store;
  ASSERT_TRUE(store.Open(path.c_str(), L"A"));
  Names names = {L"kept"};
  EXPECT_TRUE(store.EnumValues(names));
  EXPECT_TRUE(store.EnumValues(names));
  EXPECT_EQ((Names{L"kept", L"zeta", L"alpha", L"\"quoted\"", L"zeta", L"alpha", L"\"quoted\""}), names);

  // A key that exists only below has no section of its own, and so no values.
  std::wstring below = scratch.Ansi("[A\\B]\r\nk=1\r\n");
  // Open is used again on another file, so a store that already holds a key can move to a new one.
  ASSERT_TRUE(store.Open(below.c_str(), L"A"));
  Names none;
  EXPECT_TRUE(store.EnumValues(none));
  EXPECT_TRUE(none.empty());
}

// The lists run to thousands of characters in all and must come back complete and in order.
TEST(IniFileStorageKeys, LongListsAreReadWhole) {
  Scratch scratch;
  std::string file;
  Names sections, values;
  for (int i = 0; i < 120; ++i) {
    std::string s = "A\\Sub" + std::to_string(i) + std::string(20, 'x');
    file += "[" + s + "]\r\n";
    // The expected name drops the leading "A\", since EnumSubKeys reports names relative to the
    // opened key.
    sections.push_back(support::FromUtf8(s.substr(2)));
  }
  file += "[A]\r\n";
  for (int i = 0; i < 150; ++i) {
    std::string v = "value" + std::to_string(i) + std::string(15, 'y');
    file += v + "=" + std::to_string(i) + "\r\n";
    values.push_back(support::FromUtf8(v));
  }
  std::wstring path = scratch.Ansi(file);
  IniFileStorage store;
  ASSERT_TRUE(store.Open(path.c_str(), L"A"));
  Names gotSections, gotValues;
  EXPECT_TRUE(store.EnumSubKeys(gotSections));
  EXPECT_TRUE(store.EnumValues(gotValues));
  EXPECT_EQ(sections, gotSections);
  EXPECT_EQ(values, gotValues);
}

// The lengths include 0, values on both sides of 256 and 512, and very long texts; each write
// replaces v and must read back equal.
TEST(IniFileStorageKeys, LongValuesAreReadWhole) {
  Scratch scratch;
  IniFileStorage store;
  ASSERT_TRUE(store.Create(scratch.NewPath().c_str(), L"S"));
  for (size_t n : {0, 1, 252, 253, 254, 255, 256, 257, 258, 509, 510, 511, 512, 513, 4096, 100000}) {
    SCOPED_TRACE(n);
    std::wstring text;
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<wchar_t>(L'a' + i % 26));
    ASSERT_TRUE(store.SetStringValue(L"v", text));
    std::wstring back;
    EXPECT_TRUE(store.GetStringValue(L"v", back));
    EXPECT_EQ(text, back);
  }
}

// Deleting a missing sub-key succeeds and leaves the file byte for byte the same. Deleting B
// removes A\B and a\b\C, with case folded, but keeps A\BC and AB, which do not continue with a
// backslash.
TEST(IniFileStorageKeys, DeleteSubKeyRemovesTheKeyAndEverythingBelowIt) {
  Scratch scratch;
  const std::string file = "[A]\r\nk=1\r\n[A\\B]\r\nk=2\r\n[a\\b\\C]\r\n[A\\BC]\r\n[AB]\r\n";
  std::wstring path = scratch.Ansi(file);
  IniFileStorage store;
  ASSERT_TRUE(store.Open(path.c_str(), L"A"));

  EXPECT_TRUE(store.DeleteSubKey(L"Missing"));
  EXPECT_EQ(file, support::ReadFileBytes(path));

  EXPECT_TRUE(store.DeleteSubKey(L"B"));
  EXPECT_EQ((Names{L"A", L"A\\BC", L"AB"}), Sections(path));

  // An empty name deletes the object's own key; the object stays open on nothing.
  EXPECT_TRUE(store.DeleteSubKey(L""));
  EXPECT_EQ((Names{L"AB"}), Sections(path));
  EXPECT_TRUE(store.IsOpen());
  std::wstring text = L"untouched";
  // With its section gone, the still-open store finds nothing, and the out text keeps its old
  // content.
  EXPECT_FALSE(store.GetStringValue(L"k", text));
  EXPECT_EQ(L"untouched", text);
}

// Only k in A is deleted. StoredText finds the first "k=" line, which is now the one in B, so it
// gives 3.
TEST(IniFileStorageKeys, DeleteValueRemovesOneValue) {
  Scratch scratch;
  std::wstring path = scratch.Ansi("[A]\r\nk=1\r\nm=2\r\n[B]\r\nk=3\r\n");
  IniFileStorage store;
  ASSERT_TRUE(store.Open(path.c_str(), L"A"));
  EXPECT_TRUE(store.DeleteValue(L"k"));
  Names names;
  store.EnumValues(names);
  EXPECT_EQ(Names{L"m"}, names);
  EXPECT_EQ(L"3", StoredText(path, L"k").value_or(L""));
}

// Refused value names include empty ones, names with line breaks, "=" or 0x1A, names starting with
// "[" or ";", and names starting or ending with a space or a tab.
TEST(IniFileStorageNames, NamesThatWouldBreakTheFileAreRefusedAndNothingIsWritten) {
  const wchar_t* badValueNames[] = {
      L"", L"a\nb", L"a\rb", L"a\r\n[X]\r\nb", L"a=b", L"[a", L";a", L" a", L"a ", L"\ta", L"a\x1A",
  };
  struct BadKey {
    const wchar_t* path;
    bool badBelowAKey;  // also as a sub-key name, where it is not at the path's start
  };
  const BadKey badKeyPaths[] = {
      {L"a]b", true}, {L"a\nb", true}, {L"a\r\n[b", true}, {L"a ", true}, {L"a\t", true},
      {L" a", false}, {L"\ta", false},
  };
  Scratch scratch;
  const std::string file = "[S]\r\nk=1\r\n";
  std::wstring path = scratch.Ansi(file);
  IniFileStorage store;
  ASSERT_TRUE(store.Open(path.c_str(), L"S"));

  // All three setters refuse each name.
  for (const wchar_t* name : badValueNames) {
    SCOPED_TRACE(support::Utf8(name));
    EXPECT_FALSE(store.SetStringValue(name, L"x"));
    EXPECT_FALSE(store.SetDWordValue(name, 1));
    EXPECT_FALSE(store.SetBinaryValue(name, {1}));
  }
  EXPECT_FALSE(store.SetStringValue(nullptr, L"x"));
  EXPECT_FALSE(store.DeleteValue(nullptr));
  // A NUL inside a text would cut the written line short.
  EXPECT_FALSE(store.SetStringValue(L"v", std::wstring(L"a\0b", 3)));

  // A new store is used for each path, so a refused Create shows through IsOpen alone.
  for (const auto& key : badKeyPaths) {
    SCOPED_TRACE(support::Utf8(key.path));
    IniFileStorage other;
    EXPECT_FALSE(other.Create(path.c_str(), key.path));
    EXPECT_FALSE(other.IsOpen());
    if (key.badBelowAKey) {
      EXPECT_EQ(nullptr, store.CreateSubKey(key.path));
    }
  }
  // None of the refusals above changed a byte of the file.
  EXPECT_EQ(file, support::ReadFileBytes(path));

  // And a fresh file is not even made.
  std::wstring missing = scratch.NewPath();
  // An empty key path is refused before any file is made, just like a path with "]".
  IniFileStorage fresh;
  EXPECT_FALSE(fresh.Create(missing.c_str(), L"a]b"));
  EXPECT_FALSE(fresh.Create(missing.c_str(), L""));
  EXPECT_FALSE(support::FileExists(missing));
}

// Each pairing of key path and value name gets a new file and must be read back by a second store;
// "[", "]", "=", ";", spaces, quotes and characters outside ASCII are all accepted.
TEST(IniFileStorageNames, OddNamesThatStayReadableAreKept) {
  const wchar_t* valueNames[] = {L"a b", L"a]", L"x;y", L"\"q\"", L"a[b", L"\x540D"};
  const wchar_t* keyPaths[] = {L"A b\\C d", L"[x", L"A=B", L"A;B", L"\x8A2D\x5B9A"};
  Scratch scratch;
  for (const wchar_t* key : keyPaths) {
    for (const wchar_t* name : valueNames) {
      SCOPED_TRACE(support::Utf8(key) + " / " + support::Utf8(name));
      std::wstring path = scratch.NewPath();
      IniFileStorage store;
      ASSERT_TRUE(store.Create(path.c_str(), key));
      ASSERT_TRUE(store.SetStringValue(name, L"v"));
      IniFileStorage reader;
      ASSERT_TRUE(reader.Open(path.c_str(), key));
      std::wstring text;
      EXPECT_TRUE(reader.GetStringValue(name, text));
      EXPECT_EQ(L"v", text);
    }
  }
}

// A store that was never opened and one that was closed behave alike: every call fails, each
// out-parameter keeps its value, and the file keeps its bytes.
TEST(IniFileStorageClosed, EveryOperationOnAClosedStoreFailsAndTouchesNoFile) {
  Scratch scratch;
  const std::string file = "[S]\r\nk=1\r\nb=hex:01\r\n[S\\T]\r\n";
  std::wstring path = scratch.Ansi(file);

  IniFileStorage never;
  IniFileStorage closed;
  ASSERT_TRUE(closed.Open(path.c_str(), L"S"));
  closed.Close();

  for (IniFileStorage* store : {&never, &closed}) {
    EXPECT_FALSE(store->IsOpen());
    EXPECT_EQ(nullptr, store->OpenSubKey(L"T"));
    EXPECT_EQ(nullptr, store->CreateSubKey(L"U"));
    EXPECT_FALSE(store->SetDWordValue(L"k", 2));
    EXPECT_FALSE(store->SetStringValue(L"k", L"2"));
    EXPECT_FALSE(store->SetBinaryValue(L"k", {2}));
    uint32_t n = 7;
    std::wstring text = L"untouched";
    Bytes bytes = {0x99};
    Names names = {L"kept"};
    EXPECT_FALSE(store->GetDWordValue(L"k", n));
    EXPECT_FALSE(store->GetStringValue(L"k", text));
    // ReadRawValue fails as well and leaves the text as it was.
    EXPECT_FALSE(store->ReadRawValue(L"k", text));
    EXPECT_FALSE(store->GetBinaryValue(L"b", bytes));
    EXPECT_FALSE(store->EnumSubKeys(names));
    EXPECT_FALSE(store->EnumValues(names));
    EXPECT_FALSE(store->DeleteValue(L"k"));
    EXPECT_FALSE(store->DeleteSubKey(L""));
    EXPECT_FALSE(store->DeleteSubKey(L"T"));
    EXPECT_EQ(7u, n);
    EXPECT_EQ(L"untouched", text);
    EXPECT_EQ(Bytes{0x99}, bytes);
    EXPECT_EQ(Names{L"kept"}, names);
  }
  EXPECT_EQ(file, support::ReadFileBytes(path));
}
