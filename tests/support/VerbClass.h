// A file class of the test's own, so that the verb with which the shell
// starts a document shows: its verbs "open" and "alt" each run a recorder
// with the verb as its first argument, and its default verb is "alt", so a
// start without a verb, with "open" or with another verb each end
// differently. The class lies where Wine's shell looks for classes
// (HKLM\Software\Classes; it does not read the per-user ones), under names
// that hold this process's id, so that no other test shares it; it is gone
// again when the object goes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/Files.h"
#include "support/RecorderLog.h"
#include "support/Registry.h"

namespace support {

class VerbClass {
 public:
  // `recorderBinary`: the recorder (a KBD_BIN_ macro).
  explicit VerbClass(const std::wstring& recorderBinary)
      : id_(std::to_wstring(GetCurrentProcessId())),
        extension_(L".kbdverb" + id_),
        extensionKey_(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + extension_),
        classKey_(HKEY_LOCAL_MACHINE, L"Software\\Classes\\kbdtest.verbs" + id_) {
    std::wstring recorder = commands_.Copy(WindowsPath(recorderBinary), L"verb.exe");
    registered_ = extensionKey_.SetString(L"", L"", L"kbdtest.verbs" + id_) &&
                  classKey_.SetString(L"shell", L"", L"alt");
    for (const wchar_t* verb : {L"open", L"alt"}) {
      registered_ = registered_ && classKey_.SetString(std::wstring(L"shell\\") + verb + L"\\command", L"",
                                                       L"\"" + recorder + L"\" " + verb + L" \"%1\" %*");
    }
  }

  bool registered() const { return registered_; }
  const std::wstring& extension() const { return extension_; }

  // An empty document of the class in `folder`, named `name` and the extension.
  std::wstring Document(const std::wstring& folder, const std::wstring& name) const {
    std::wstring path = folder + L"\\" + name + extension_;
    WriteFileBytes(path, "");
    return path;
  }

  // The commands the shell ran so far, whole once the run that started them is over.
  std::vector<RecorderEntry> Records() const { return ReadRecorderLog(commands_.path()); }

  // What a command line of a verb's command holds after the recorder's own
  // quoted path: "<verb> \"<document>\" <parameters>" (the blank stays when
  // there are none).
  static std::wstring Arguments(const RecorderEntry& started) {
    const std::wstring& line = started.commandLine;
    size_t end = line.find(L'"', 1);
    return end == std::wstring::npos || end + 2 > line.size() ? std::wstring() : line.substr(end + 2);
  }

 private:
  std::wstring id_;
  std::wstring extension_;
  RegistrySandbox extensionKey_;
  RegistrySandbox classKey_;
  TempDir commands_;
  bool registered_ = false;
};

}  // namespace support
