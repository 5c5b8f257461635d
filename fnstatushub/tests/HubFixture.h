// The hub as a settings program gets it: registered, created through COM in
// this process, with fake plug-ins in the "Hotkey" folder beside this program
// and the registry tree that the hub reads.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FnStatusHub_h.h"
#include "UniqueHandle.h"
#include "support/Registry.h"

namespace hubtest {

// How a fake plug-in is built.
enum class Fake {
  Full,       // every export of the contract and GetCustomItemText
  NoText,     // without GetCustomItemText
  NoCurrent,  // without GetCurrentItem
  NoDisplay,  // InitializeHotkeyDll only
  Garbage,    // a text file, no DLL at all
};

// The plug-in files the hub loads, in the order of its item factory.
inline const std::array<const wchar_t*, 6> kPluginFiles = {L"PadKey.dll",   L"PlanKey.dll",   L"LightKey.dll",
                                                           L"RadioKey.dll", L"NumpadKey.dll", L"CursorKey.dll"};
inline const wchar_t kAllTokens[] = L"Touchpad PowerPlan KBB Wireless NumericOverlay CursorOverlay";
inline const wchar_t kGlintDecks[] = L"Software\\Korvane\\GlintDecks";
inline const wchar_t kBatteryDeviceKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0C0A";

// The hub DLL of the build, as this process sees it.
std::wstring HubDllPath();
// Loads the hub, calls one of its exports that take no argument, frees it.
HRESULT CallHubExport(const char* name);
std::string Hex(HRESULT hr);

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registry read by the hub.
  void SetFuncList(const std::wstring& text);
  // Creates the Config key with the seven switches in their order; a negative value is left out.
  void SetToasts(const std::array<long long, 7>& values);
  void MakeNotAllInOne();
  support::RegistrySandbox& glint() { return glint_; }

  // Fake plug-ins.
  std::wstring HotkeyPath(const std::wstring& file) const;
  void AddPlugin(const std::wstring& file, Fake kind = Fake::Full);
  // Every plug-in, each answering with a state its table knows.
  void AddAllPlugins();
  // Sets FAKEKEY_<base>_<what> of the plug-in file ("PadKey.dll"); an empty value removes it.
  void Script(const std::wstring& file, const std::wstring& what, const std::wstring& value);
  // Every plug-in back to its default answers.
  void ClearScripts();
  bool IsLoaded(const std::wstring& file) const;
  // The fake plug-ins' trace file, and emptying it.
  static std::wstring TracePath();
  static void ClearTrace();
  std::vector<std::string> Trace() const;
  // Lines of the trace that are exactly `line`.
  size_t TraceCount(const std::string& line) const;

  // The hub.
  HRESULT Create(IFunStatus** ppStatus);
  ComPtr<IFunStatus> MustCreate();
  // The records of every kept item, read through GetFunNum and GetFunctions.
  std::vector<FxStatus> Records(IFunStatus* pStatus);
  std::vector<long> FuncIds(IFunStatus* pStatus);
  std::vector<std::string> Log() const;
  std::wstring LogPath() const;

 private:
  support::RegistrySandbox glint_{HKEY_CURRENT_USER, kGlintDecks};
  support::RegistrySandbox battery_{HKEY_LOCAL_MACHINE, kBatteryDeviceKey};
  bool comStarted_ = false;
};

}  // namespace hubtest
