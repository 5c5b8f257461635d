// The parser of device-interface names behind the dock's notifications,
// called directly: the library upper-cases a name before it reads its
// digits, so only a direct call shows how lower-case digits are read.
#include <gtest/gtest.h>

#include "DockNotify.h"

using dockhid::ParseHex4;

TEST(DockName, ParseHex4ReadsFourDigitsOfEitherCaseFirstHighest) {
  struct Case {
    const char* text;
    USHORT value;
  };
  const Case cases[] = {
      {"0D62", 0x0D62}, {"0d62", 0x0D62}, {"abcd", 0xABCD}, {"ABCD", 0xABCD}, {"fF09", 0xFF09},
      {"12345", 0x1234},  // four digits, no more
      {"G1x2", 0x0102},   // any other character is a 0 digit
      {"D6", 0xD600},     // so is a place behind the end
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, ParseHex4(c.text));
  }
}
