#include <windows.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // A crash of a tested program must fail its test, not wait on a dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // Wine starts its desktop process on first need, and it inherits the output
  // of the process that needed it: let that be this one, not a program whose
  // output a test collects.
  GetDesktopWindow();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
