#include "DbgLog.h"

#include <shlobj.h>
#include <share.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// Settings that differ by deliverable, chosen by the variant this file is built as.
#define DBGLOG_VARIANT_TOUCHPAD 1
#define DBGLOG_VARIANT_BRIGHTNESS 2
#define DBGLOG_VARIANT_UNINSTALLER 3

#if DBGLOG_VARIANT == DBGLOG_VARIANT_UNINSTALLER
constexpr const wchar_t* kDefaultLogFile = L"%LocalAppData%\\KORVANE\\log.txt";
constexpr int kDefaultDestination = LogToNowhere;
constexpr bool kThreadPrefix = true;
constexpr const wchar_t* kDatePattern = L"MM/dd ";
constexpr bool kCreateAllFolders = true;
constexpr bool kAssertLastError = true;
#elif DBGLOG_VARIANT == DBGLOG_VARIANT_TOUCHPAD
constexpr const wchar_t* kDefaultLogFile = L"%LocalAppData%\\KORVANE\\GlintDecks\\Touchpad.txt";
constexpr int kDefaultDestination = LogToSharedFile;
constexpr bool kThreadPrefix = false;
constexpr const wchar_t* kDatePattern = L"yyyy-MM-dd ";
constexpr bool kCreateAllFolders = false;
constexpr bool kAssertLastError = false;
#elif DBGLOG_VARIANT == DBGLOG_VARIANT_BRIGHTNESS
constexpr const wchar_t* kDefaultLogFile = L"%LocalAppData%\\KORVANE\\GlintDecks\\Brightness.txt";
constexpr int kDefaultDestination = LogToSharedFile;
constexpr bool kThreadPrefix = false;
constexpr const wchar_t* kDatePattern = L"yyyy-MM-dd ";
constexpr bool kCreateAllFolders = false;
constexpr bool kAssertLastError = false;
#else
#error "DBGLOG_VARIANT must name the deliverable's log variant"
#endif

constexpr size_t kPathChars = 260;   // room for 259 characters and the terminator
constexpr size_t kLineChars = 512;   // 510 of content, the line feed, the terminator
constexpr size_t kMaxContent = 510;
constexpr int kUnread = -1;

const wchar_t* const kSection = L"LOG";
const wchar_t* const kLevelNames[] = {L"ERR", L"WRN", L"INF", L"TRC"};

struct LogFileHolder {
  FILE* stream = nullptr;
  bool flushEachLine = false;
};

// Cached settings of this instance; each is read on its first use. A plain
// flag: two threads reading a key for the first time both get the same value.
bool g_iniPathBuilt = false;
wchar_t g_iniPath[kPathChars];
bool g_logFileRead = false;
wchar_t g_logFile[kPathChars];
int g_destination = kUnread;
int g_level = kUnread;
int g_sourceFileFormat = kUnread;
int g_timeDateFormat = kUnread;
int g_flush = kUnread;
bool g_startTickTaken = false;
DWORD g_startTick = 0;

LogFileHolder g_sharedHolder;
INIT_ONCE g_sharedOnce = INIT_ONCE_STATIC_INIT;

const wchar_t* GetDbgLogIniPath() {
  if (!g_iniPathBuilt) {
    wchar_t module[kPathChars];
    DWORD n = GetModuleFileNameW(nullptr, module, kPathChars);
    g_iniPath[0] = L'\0';
    if (n > 0 && n < kPathChars) {
      wchar_t* slash = wcsrchr(module, L'\\');
      size_t folder = slash ? static_cast<size_t>(slash - module) + 1 : 0;
      const wchar_t kName[] = L"DbgLog.ini";
      if (folder + wcslen(kName) < kPathChars) {
        wmemcpy(g_iniPath, module, folder);
        wcscpy(g_iniPath + folder, kName);
      }
    }
    g_iniPathBuilt = true;
  }
  return g_iniPath;
}

int ReadIntKey(const wchar_t* key, int fallback) {
  const wchar_t* ini = GetDbgLogIniPath();
  if (ini[0] == L'\0') return fallback;
  return static_cast<int>(GetPrivateProfileIntW(kSection, key, fallback, ini));
}

const wchar_t* GetLogFileSetting() {
  if (!g_logFileRead) {
    const wchar_t* ini = GetDbgLogIniPath();
    g_logFile[0] = L'\0';
    if (ini[0] == L'\0') {
      wcscpy(g_logFile, kDefaultLogFile);
    } else {
      // Read with room to spare: a value the 260-character setting cannot hold
      // whole is not used at all, rather than opened cut.
      wchar_t value[kPathChars * 2];
      DWORD n = GetPrivateProfileStringW(kSection, L"LogFile", kDefaultLogFile, value,
                                         static_cast<DWORD>(kPathChars * 2), ini);
      if (n < kPathChars) wcscpy(g_logFile, value);
    }
    g_logFileRead = true;
  }
  return g_logFile;
}

int GetDestinationSetting() {
  if (g_destination == kUnread) {
    int v = ReadIntKey(L"Destination", kDefaultDestination);
    g_destination = (v >= LogToNowhere && v <= LogToStderr) ? v : kDefaultDestination;
  }
  return g_destination;
}

int GetLevelSetting() {
  if (g_level == kUnread) {
    int v = ReadIntKey(L"Level", LogErr);
    g_level = (v >= LogWrn && v <= LogTrc) ? v : LogErr;
  }
  return g_level;
}

int GetSourceFileFormatSetting() {
  if (g_sourceFileFormat == kUnread) {
    g_sourceFileFormat = ReadIntKey(L"SourceFileFormat", 0) == 1 ? 1 : 0;
  }
  return g_sourceFileFormat;
}

int GetTimeDateFormatSetting() {
  if (g_timeDateFormat == kUnread) {
    int v = ReadIntKey(L"TimeDateFormat", 1);
    g_timeDateFormat = (v == 0 || v == 2 || v == 3) ? v : 1;
  }
  return g_timeDateFormat;
}

int GetFlushSetting() {
  if (g_flush == kUnread) {
    g_flush = ReadIntKey(L"Flush", 0) == 1 ? 1 : 0;
  }
  return g_flush;
}

// The line under construction: every piece goes behind the previous one into
// the room that is left, and is cut where the room ends.
class LineBuffer {
 public:
  LineBuffer() { text_[0] = L'\0'; }

  void Append(const wchar_t* s) {
    while (*s && length_ < kMaxContent) text_[length_++] = *s++;
  }

  void AppendV(const wchar_t* format, va_list args) {
    size_t room = kMaxContent - length_;
    if (room == 0) return;
    // The C run-time's own formatter, where "%s" is a wide string as everywhere
    // in this code (the printf family of libstdc++ builds follows C99 instead).
    int n = _vsnwprintf(text_ + length_, room, format, args);
    // On overflow the run-time writes exactly `room` characters and returns -1.
    length_ += (n < 0 || static_cast<size_t>(n) > room) ? room : static_cast<size_t>(n);
  }

  // What "%0<width>d" makes of the value, without the formatter's cost.
  void AppendDecimal(int value, int width = 1) {
    wchar_t digits[16];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
      digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    while (n < width - (value < 0 ? 1 : 0)) digits[n++] = L'0';
    if (value < 0) digits[n++] = L'-';
    while (n > 0 && length_ < kMaxContent) text_[length_++] = digits[--n];
  }

  const wchar_t* Finish() {
    text_[length_] = L'\n';
    text_[length_ + 1] = L'\0';
    return text_;
  }

  // The finished line as a narrow text stream with no locale set writes it:
  // each unit below 256 is its byte, and the first unit above ends the line
  // there, its line end included, so that the next line continues it. The
  // stream itself turns the line feed into CR LF.
  size_t ToStreamBytes() {
    size_t n = 0;
    for (; text_[n] != L'\0' && text_[n] < 256; ++n) bytes_[n] = static_cast<char>(text_[n]);
    return n;
  }

  const char* bytes() const { return bytes_; }

 private:
  wchar_t text_[kLineChars];
  char bytes_[kLineChars];
  size_t length_ = 0;
};

void FormatTimeStamp(LineBuffer& line) {
  int form = GetTimeDateFormatSetting();
  if (form == 0) return;
  if (form == 3) {
    DWORD now = GetTickCount();
    if (!g_startTickTaken) {
      g_startTick = now;
      g_startTickTaken = true;
    }
    DWORD elapsed = now - g_startTick;
    line.AppendDecimal(static_cast<int>(elapsed / 1000));
    line.Append(L".");
    line.AppendDecimal(static_cast<int>(elapsed % 1000), 3);
    line.Append(L": ");
    return;
  }
  SYSTEMTIME st;
  GetLocalTime(&st);
  wchar_t part[64];
  if (form == 2 && GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, kDatePattern, part, 64) > 0) {
    line.Append(part);
  }
  if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, L"HH:mm:ss", part, 64) > 0) {
    line.Append(part);
  }
  line.Append(L".");
  line.AppendDecimal(static_cast<int>(st.wMilliseconds), 3);
  line.Append(L": ");
}

void FormatLogPrefix(LineBuffer& line, const LogSite& site) {
  const wchar_t* file = site.sourceFile ? site.sourceFile : L"";
  if (GetSourceFileFormatSetting() == 0) {
    const wchar_t* slash = wcsrchr(file, L'\\');
    if (slash) file = slash + 1;
  }
  int level = site.level;
  const wchar_t* levelName = (level >= LogErr && level <= LogTrc) ? kLevelNames[level] : L"ERR";
  // "%s(%d): %s [%s]%s: "
  line.Append(file);
  line.Append(L"(");
  line.AppendDecimal(static_cast<int>(site.line));
  line.Append(L"): ");
  line.Append(site.tag ? site.tag : L"");
  line.Append(L" [");
  line.Append(levelName);
  line.Append(L"]");
  line.Append(site.functionLabel ? site.functionLabel : L"");
  line.Append(L": ");
}

void OpenLogFile(LogFileHolder& holder, const wchar_t* path, const wchar_t* mode, bool flush) {
  holder.stream = nullptr;
  holder.flushEachLine = flush;
  if (path[0] == L'\0') return;
  wchar_t expanded[kPathChars];
  DWORD n = ExpandEnvironmentStringsW(path, expanded, kPathChars);
  // A path that needs more room than the setting has is never opened cut.
  if (n == 0 || n > kPathChars) return;
  holder.stream = _wfsopen(expanded, mode, _SH_DENYRW);
  if (holder.stream || errno != ENOENT) return;

  // The folder part ends at the last slash of either kind; the folder
  // routines are handed it with backslashes alone.
  wchar_t folder[kPathChars];
  wcscpy(folder, expanded);
  wchar_t* slash = nullptr;
  for (wchar_t* c = folder; *c; ++c) {
    if (*c == L'/') *c = L'\\';
    if (*c == L'\\') slash = c;
  }
  if (!slash) return;
  *slash = L'\0';
  if (kCreateAllFolders) {
    SHCreateDirectoryExW(nullptr, folder, nullptr);
  } else {
    CreateDirectoryW(folder, nullptr);
  }
  holder.stream = _wfsopen(expanded, mode, _SH_DENYRW);
}

BOOL CALLBACK SetUpSharedLogFile(PINIT_ONCE, PVOID, PVOID*) {
  OpenLogFile(g_sharedHolder, GetLogFileSetting(), L"w", GetFlushSetting() == 1);
  atexit(CloseSharedLogFile);
  return TRUE;
}

LogFileHolder& GetSharedLogFile() {
  InitOnceExecuteOnce(&g_sharedOnce, SetUpSharedLogFile, nullptr, nullptr);
  return g_sharedHolder;
}

void EmitLogLine(int destination, const char* bytes, size_t count) {
  switch (destination) {
    case LogToSharedFile: {
      LogFileHolder& holder = GetSharedLogFile();
      if (holder.stream) {
        fwrite(bytes, 1, count, holder.stream);
        if (holder.flushEachLine) fflush(holder.stream);
      }
      break;
    }
    case LogToAppendFile: {
      LogFileHolder holder;
      OpenLogFile(holder, GetLogFileSetting(), L"a", false);
      if (holder.stream) {
        fwrite(bytes, 1, count, holder.stream);
        fclose(holder.stream);
      }
      break;
    }
    case LogToStderr:
      fwrite(bytes, 1, count, stderr);
      break;
    default:
      break;
  }
}

void WriteV(const LogSite& site, const wchar_t* format, va_list args) {
  int destination = g_destination;
  if (destination == LogToNowhere) return;
  DWORD lastError = GetLastError();
  if (destination == kUnread) {
    destination = GetDestinationSetting();
    if (destination == LogToNowhere) {
      SetLastError(lastError);
      return;
    }
  }
  if (site.level <= GetLevelSetting()) {
    LineBuffer line;
    if (kThreadPrefix) {
      line.Append(L" [TID: ");
      line.AppendDecimal(static_cast<int>(GetCurrentThreadId()));
      line.Append(L"] ");
    }
    FormatTimeStamp(line);
    FormatLogPrefix(line, site);
    line.AppendV(format, args);
    const wchar_t* text = line.Finish();
    if (destination == LogToDebugger) {
      OutputDebugStringW(text);
    } else {
      size_t count = line.ToStreamBytes();
      EmitLogLine(destination, line.bytes(), count);
    }
  }
  SetLastError(lastError);
}

}  // namespace

void LogSite::Write(const wchar_t* format, ...) const {
  va_list args;
  va_start(args, format);
  WriteV(*this, format, args);
  va_end(args);
}

LogScope::LogScope(const wchar_t* tracedName, const LogSite& site) : tracedName_(tracedName), site_(site) {
  site_.Write(L"ENTER %s", tracedName_);
}

LogScope::~LogScope() { site_.Write(L"LEAVE %s", tracedName_); }

void CloseSharedLogFile() {
  if (g_sharedHolder.stream) {
    fclose(g_sharedHolder.stream);
    g_sharedHolder.stream = nullptr;
  }
}

void LogAssertFailed(const LogSite& site, const wchar_t* expressionText) {
  site.Write(L"ASSERT( %s )", expressionText);
  if (kAssertLastError) site.Write(L" GetLastError %d", static_cast<int>(GetLastError()));
}
