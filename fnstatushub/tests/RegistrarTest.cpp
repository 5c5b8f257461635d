// The registrar's marks, run on a scratch key of this user.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/Registrar.h"
#include "support/Registry.h"

namespace {

const wchar_t kScratch[] = L"Software\\KbdRegistrarTest";

// Registers the script and then unregisters it twice. Keys marked NoRemove survive unregistration,
// while Plain and Replaced carry no such mark.
TEST(Registrar, KeptKeyIsWrittenButStaysWhenNothingIsLeftBelowIt) {
  support::RegistrySandbox scratch(HKEY_CURRENT_USER, kScratch);
  ASSERT_TRUE(scratch.CreateKey());
  const std::wstring script = LR"(HKCU
{
  NoRemove Software
  {
    NoRemove KbdRegistrarTest
    {
      NoRemove Kept
      {
        Plain = s 'p'
        {
          val Named = s '%MODULE%'
        }
        ForceRemove Replaced = s 'r'
      }
    }
  }
})";
  CRegScript registrar;
  // %MODULE% in the script is replaced by this path, which the Named value must hold after
  // registration.
  registrar.AddReplacement(L"MODULE", L"C:\\x.dll");
  ASSERT_EQ(S_OK, registrar.Run(script, true));
  std::wstring value;
  EXPECT_TRUE(support::ReadString(HKEY_CURRENT_USER, scratch.Path(L"Kept\\Plain"), L"Named", &value));
  EXPECT_EQ(L"C:\\x.dll", value);
  // An empty value name reads the key's default value, which the script sets to 'r'.
  EXPECT_TRUE(support::ReadString(HKEY_CURRENT_USER, scratch.Path(L"Kept\\Replaced"), L"", &value));
  EXPECT_EQ(L"r", value);

  // `false` unregisters: Kept stays because it is marked NoRemove, and both keys below it go, so
  // it ends with no subkeys.
  ASSERT_EQ(S_OK, registrar.Run(script, false));
  EXPECT_TRUE(support::KeyExists(HKEY_CURRENT_USER, scratch.Path(L"Kept")));
  EXPECT_EQ(std::vector<std::wstring>{}, support::SubKeys(HKEY_CURRENT_USER, scratch.Path(L"Kept")));
  // Kept again when a second unregistration finds it empty and nothing else below it.
  ASSERT_EQ(S_OK, registrar.Run(script, false));
  EXPECT_TRUE(support::KeyExists(HKEY_CURRENT_USER, scratch.Path(L"Kept")));
}

}  // namespace
