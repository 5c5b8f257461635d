// The stored forms of strings, numbers and byte lists, written by the store
// and hand-written, on real INI files.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "IniFixture.h"
#include "Storage"

using namespace storage_test;
using storage::IniFileStorage;

namespace {

// A fresh file with the key "S" created by the store.
std::wstring CreateStore(Scratch& scratch, IniFileStorage& store) {
  // The file does not exist until Create writes it with section S.
  std::wstring path = scratch.NewPath();
  EXPECT_TRUE(store.Create(path.c_str(), L"S"));
  return path;
}

// A hand-written file holding the line "v=<text after the equals sign>".
std::wstring HandWritten(Scratch& scratch, IniFileStorage& store, const std::string& afterEquals) {
  // The content uses CRLF line ends under section S, and the open must succeed.
  std::wstring path = scratch.Ansi("[S]\r\nv=" + afterEquals + "\r\n");
  EXPECT_TRUE(store.Open(path.c_str(), L"S"));
  return path;
}

}  // namespace

TEST(StorageValueSyntax, StringsAreStoredQuotedWithEightEscapesAndReadBack) {
  struct Case {
    std::wstring text;
    std::wstring stored;
  };
  // Eight characters are escaped: line feed, tab, vertical tab, backspace, carriage return, form
  // feed, bell and backslash. Quotes inside the text, other control characters and non-ASCII text
  // are written as they are, between one pair of quotes.
  const Case cases[] = {
      {L"Line one\nLine two", L"\"Line one\\nLine two\""},
      {L"C:\\Data", L"\"C:\\\\Data\""},
      {L"say \"hi\"", L"\"say \"hi\"\""},
      {L"  x  ", L"\"  x  \""},
      {L"", L"\"\""},
      {L"\n\t\v\b\r\f\a\\", L"\"\\n\\t\\v\\b\\r\\f\\a\\\\\""},
      {L"\\n", L"\"\\\\n\""},                       // a backslash and n, not a line feed
      {L"\\", L"\"\\\\\""},
      {L"'=;[]#", L"\"'=;[]#\""},                   // no escapes for these
      {L"a\x01" L"b\x1B" L"c\x7F", L"\"a\x01" L"b\x1B" L"c\x7F\""},  // nor for other control characters
      {L"\x65E5\x672C \x00E9 \xD83D\xDE00", L"\"\x65E5\x672C \x00E9 \xD83D\xDE00\""},
      {L"\"", L"\"\"\""},
      {L"'quoted'", L"\"'quoted'\""},
  };
  Scratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.stored));
    IniFileStorage store;
    std::wstring path = CreateStore(scratch, store);
    ASSERT_TRUE(store.SetStringValue(L"v", c.text));
    EXPECT_EQ(c.stored, StoredText(path, L"v").value_or(L"<missing>"));

    // A second store reopens the file, so the round trip goes through the bytes on disk and not
    // through the writer's memory.
    IniFileStorage reader;
    ASSERT_TRUE(reader.Open(path.c_str(), L"S"));
    std::wstring back = L"untouched";
    EXPECT_TRUE(reader.GetStringValue(L"v", back));
    EXPECT_EQ(c.text, back);
  }
}

TEST(StorageValueSyntax, NumbersAreStoredAsSignedDecimalsAndReadBack) {
  struct Case {
    uint32_t value;
    std::wstring stored;
  };
  // Values are written as signed 32-bit decimals. For example, 0xDEADBEEF = 3735928559 becomes
  // 3735928559 − 4294967296 = −559038737.
  const Case cases[] = {
      {42, L"42"},
      {0, L"0"},
      {0xFFFFFFFF, L"-1"},
      {0x80000000, L"-2147483648"},
      {0x7FFFFFFF, L"2147483647"},
      {0xDEADBEEF, L"-559038737"},
  };
  Scratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.stored));
    IniFileStorage store;
    std::wstring path = CreateStore(scratch, store);
    ASSERT_TRUE(store.SetDWordValue(L"v", c.value));
    EXPECT_EQ(c.stored, StoredText(path, L"v").value_or(L"<missing>"));
    // The starting value 7 shows the read really overwrote the variable.
    uint32_t back = 7;
    EXPECT_TRUE(store.GetDWordValue(L"v", back));
    EXPECT_EQ(c.value, back);
  }
}

TEST(StorageValueSyntax, BytesAreStoredAsUpperCaseHexPairsAndReadBack) {
  Bytes every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<uint8_t>(b));
  std::wstring everyStored = L"hex:";
  for (int b = 0; b < 256; ++b) {
    wchar_t pair[4];
    // Four characters hold "FF," and the terminating null. The last pair has no comma after it.
    _snwprintf(pair, 4, b < 255 ? L"%02X," : L"%02X", b);
    everyStored += pair;
  }
  struct Case {
    Bytes bytes;
    std::wstring stored;
  };
  const Case cases[] = {
      {{0x0A, 0xFF, 0x00}, L"hex:0A,FF,00"},
      {{0x7F}, L"hex:7F"},
      {{0xab, 0xcd}, L"hex:AB,CD"},
      {every, everyStored},
  };
  Scratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(support::Utf8(c.stored.substr(0, 20)));
    IniFileStorage store;
    std::wstring path = CreateStore(scratch, store);
    ASSERT_TRUE(store.SetBinaryValue(L"v", c.bytes));
    EXPECT_EQ(c.stored, StoredText(path, L"v").value_or(L"<missing>"));
    // A read appends to the vector rather than replacing it, so the expected result starts with
    // the same 0x99.
    Bytes back = {0x99};
    EXPECT_TRUE(store.GetBinaryValue(L"v", back));
    Bytes expected = {0x99};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(expected, back);
  }
}

TEST(StorageValueSyntax, AnEmptyByteListIsNeverWritten) {
  Scratch scratch;
  IniFileStorage store;
  std::wstring path = CreateStore(scratch, store);
  std::string before = support::ReadFileBytes(path);
  // An empty byte list is refused, and the file must stay unchanged.
  EXPECT_FALSE(store.SetBinaryValue(L"v", {}));
  EXPECT_EQ(before, support::ReadFileBytes(path));
}

TEST(StorageValueSyntax, HandWrittenStringsLoseOneQuotePairAndTheirEscapes) {
  struct Case {
    std::string afterEquals;
    std::wstring text;
  };
  // Reading removes one pair of matching outer quotes, single or double. It then turns backslash-n
  // into a line feed and a doubled backslash into one backslash. An unknown escape such as \D or
  // \q, and a backslash at the very end, are kept.
  const Case cases[] = {
      {"C:\\Data", L"C:\\Data"},          // backslash D is no escape
      {"C:\\new", L"C:\n" L"ew"},
      {"C:\\\\new", L"C:\\new"},
      {"C:\\dir\\", L"C:\\dir\\"},        // a backslash at the end stays
      {"\\q\\\\\\n", L"\\q\\\n"},
      {"'abc'", L"abc"},
      {"\"abc\"", L"abc"},
      {"\"'abc'\"", L"'abc'"},           // only one pair goes
      {"\"a\"b\"", L"a\"b"},
      {"\"\"", L""},
      {"", L""},                          // present and empty
      {"\"  x  \"", L"  x  "},
      {"DEFAULT_VALUE1", L"DEFAULT_VALUE1"},
      {"DEFAULT_VALUE2", L"DEFAULT_VALUE2"},
      {"a=b;c", L"a=b;c"},
  };
  Scratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.afterEquals);
    IniFileStorage store;
    HandWritten(scratch, store, c.afterEquals);
    std::wstring text = L"untouched";
    EXPECT_TRUE(store.GetStringValue(L"v", text));
    EXPECT_EQ(c.text, text);
  }
}

TEST(StorageValueSyntax, HandWrittenNumbers) {
  struct Case {
    std::string afterEquals;
    std::optional<uint32_t> value;  // nullopt: the read fails
  };
  // "dword:" and "0x" start hex, and anything else is a signed decimal that stops at the first
  // non-digit. So "0X1F" reads only the 0, and a value over the signed range saturates to
  // 0x7FFFFFFF. A read that finds no digits fails.
  const Case cases[] = {
      {"dword:0000001F", 31},
      {"dword:1f", 31},
      {"dword:FFFFFFFF", 0xFFFFFFFF},
      {"0x1F", 31},
      {"0x1f", 31},
      {"31", 31},
      {"-1", 0xFFFFFFFF},
      {"-2147483648", 0x80000000},
      {"0X1F", 0},                  // the decimal parse stops at the X
      {"12abc", 12},
      {"\"42\"", 42},               // the string form reads too
      {"\"  31\"", 31},             // white space before the number is skipped
      {"4294967295", 0x7FFFFFFF},   // beyond the signed range: saturates
      {"DWORD:1F", std::nullopt},   // the prefix is case-sensitive
      {"dword:", std::nullopt},
      {"0x", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  Scratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.afterEquals);
    IniFileStorage store;
    HandWritten(scratch, store, c.afterEquals);
    // The value 777 must survive every failed read unchanged.
    uint32_t value = 777;
    EXPECT_EQ(c.value.has_value(), store.GetDWordValue(L"v", value));
    EXPECT_EQ(c.value.value_or(777), value);
  }
}

TEST(StorageValueSyntax, HandWrittenBytes) {
  struct Case {
    std::string afterEquals;
    std::optional<Bytes> appended;  // nullopt: the read fails
  };
  // "hex:" may appear anywhere in the value, and its case matters. Each pair counts only when a
  // comma or the end follows it, otherwise three characters are skipped. For "A,B", "A," is
  // followed by B and skipped, and the lone B is dropped. A pair that does not parse cleanly
  // yields its leading hex digit or 0.
  const Case cases[] = {
      {"hex:0A,FF", Bytes{0x0A, 0xFF}},
      {"hex:0A,FF,", Bytes{0x0A, 0xFF}},  // comma at the end
      {"hex:0A,F", Bytes{0x0A}},          // a lone last character is dropped
      {"hex:0A;FF", Bytes{0xFF}},         // a pair not followed by a comma is skipped
      {"hex:GG,01", Bytes{0x00, 0x01}},
      {"hex:1G,01", Bytes{0x01, 0x01}},
      {"hex:0a,ff", Bytes{0x0A, 0xFF}},
      {"hex:A,B", Bytes{}},               // items of one digit shift everything after them
      {"hex:", Bytes{}},
      {"data hex:01", Bytes{0x01}},
      {"\"hex:01\"", Bytes{0x01}},
      {"hex:\\t1,02", Bytes{}},           // escapes are not undone in byte values
      {"0A,FF", std::nullopt},
      {"HEX:0A", std::nullopt},
      {"", std::nullopt},
  };
  Scratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.afterEquals);
    IniFileStorage store;
    HandWritten(scratch, store, c.afterEquals);
    // Read bytes are appended after 0x99, and a failed read leaves the list untouched.
    Bytes bytes = {0x99};
    EXPECT_EQ(c.appended.has_value(), store.GetBinaryValue(L"v", bytes));
    Bytes expected = {0x99};
    if (c.appended) expected.insert(expected.end(), c.appended->begin(), c.appended->end());
    EXPECT_EQ(expected, bytes);
  }
}

TEST(StorageValueSyntax, RawReadKeepsEscapesAndFindsQuotedNames) {
  struct Case {
    std::string file;
    const wchar_t* name;
    std::optional<std::wstring> raw;
  };
  // A raw read strips the quotes but keeps escapes. The name matches when quoted or in another
  // case, and is searched only within section S.
  const Case cases[] = {
      {"[S]\r\nv=\"a\\tb\"\r\n", L"v", L"a\\tb"},
      {"[S]\r\n\"v\"=quoted name\r\n", L"v", L"quoted name"},
      {"[S]\r\nv=\r\n", L"v", L""},
      {"[S]\r\nV=case\r\n", L"v", L"case"},
      {"[S]\r\nw=1\r\n", L"v", std::nullopt},
      {"[T]\r\nv=1\r\n[S]\r\n", L"v", std::nullopt},
  };
  Scratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::wstring path = scratch.Ansi(c.file);
    IniFileStorage store;
    ASSERT_TRUE(store.Open(path.c_str(), L"S"));
    std::wstring raw = L"untouched";
    EXPECT_EQ(c.raw.has_value(), store.ReadRawValue(c.name, raw));
    EXPECT_EQ(c.raw.value_or(L"untouched"), raw);
    std::wstring text = L"untouched";
    // The string read must agree with the raw read on whether the name exists.
    EXPECT_EQ(c.raw.has_value(), store.GetStringValue(c.name, text));
  }
}
