// DeckNotify: posts the two numbers of its command line to the deck launcher.
#include <windows.h>

#include <cstdlib>

#include "DecimalNumber.h"

namespace {

constexpr UINT WM_DECK_NOTIFY = WM_USER + 200;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // The arguments as the run-time splits them; argument 0 is the program.
  int argc = __argc;
  wchar_t** argv = __wargv;
  int32_t first = 0;
  int32_t second = 0;
  if (argv && argc >= 2) first = actions::ReadDecimalNumber(argv[1]);
  // The first character of the second argument, whatever it is, is passed over.
  if (argv && argc >= 3 && argv[2][0] != L'\0') second = actions::ReadDecimalNumber(argv[2] + 1);

  HWND deck = FindWindowW(L"QdkMainCls", L"KORVANE Glint Decks");
  if (deck) {
    PostMessageW(deck, WM_DECK_NOTIFY, static_cast<WPARAM>(first), static_cast<LPARAM>(second));
  }
  return 0;
}
