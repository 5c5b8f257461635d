#include <windows.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // A crash of a tested program must fail its test, not wait on a dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
