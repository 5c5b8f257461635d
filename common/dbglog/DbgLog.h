// Diagnostic log: call-site records, the ENTER/LEAVE scope tracer and levels.
//
//   LOG_SCOPE();                          // ENTER/LEAVE with the qualified function name
//   LOG_INF(L"Found %s", name);           // one line at INF
//   LOG_ERROR_CODE(hr);                   // "Error Code: 0x%x" at ERR
//   LOG_RETURN_IF_FAILED(hr);             // a failed hr: its error line, then return hr
//   ASSERT(storage.IsOpen());             // "ASSERT( ... )" at ERR, then goes on
//
// Code that works on behalf of another function (a shared body) is handed
// that function's call: its origin and the line of the call. Every line of the
// work, the caller's ENTER and LEAVE included, then names the caller's file,
// line and function:
//
//   LOG_ORIGIN(self);                      // this function's file, name and label
//   return Shared(LOG_CALLER(self));       // the call, on this line, for this function
//
//   LOG_SCOPE_FOR(caller);                 // in the shared body: the caller's ENTER/LEAVE
//   LOG_FOR(caller, LogInf, L"%s", text);  // a line as the caller's
//   LOG_RETURN_IF_FAILED_FOR(caller, hr);  // the error line as the caller's, then return hr
//
// Where and whether a line is written is decided by "DbgLog.ini" beside the
// process's executable; the per-deliverable defaults are chosen by the variant
// of the library that the deliverable links (dbglog_touchpad, dbglog_brightness,
// dbglog_uninstaller).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>

enum LogLevel : int32_t {
  LogErr = 0,
  LogWrn = 1,
  LogInf = 2,
  LogTrc = 3,
};

enum LogDestination : int32_t {
  LogToNowhere = 0,
  LogToDebugger = 1,
  LogToSharedFile = 2,
  LogToAppendFile = 3,
  LogToStderr = 4,
};

// One call site. All texts are constants of the program; the record owns nothing.
struct LogSite {
  const wchar_t* sourceFile;
  int32_t line;
  const wchar_t* functionLabel;  // " (Qualified::Name)"
  const wchar_t* tag;
  LogLevel level;

  // Writes at most one line; never fails, never changes the thread's last error.
  void Write(const wchar_t* format, ...) const;
};

// Writes "ENTER %s" when opened and "LEAVE %s" on every way out, unwinding included.
class LogScope {
 public:
  LogScope(const wchar_t* tracedName, const LogSite& site);
  ~LogScope();
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;

 private:
  const wchar_t* tracedName_;
  LogSite site_;
};

// Where a function was written: its source file and qualified name (see LOG_ORIGIN).
struct LogOrigin {
  const wchar_t* sourceFile;
  const wchar_t* functionName;   // "Qualified::Name", the name a scope traces
  const wchar_t* functionLabel;  // " (Qualified::Name)"

  // The site of a line of this origin.
  constexpr LogSite At(int32_t line, LogLevel level) const {
    return LogSite{sourceFile, line, functionLabel, L"", level};
  }
};

// A call that code elsewhere serves for a function: the function's origin and
// the line of the call, so that the lines written for it name a line of the
// function's own file (see LOG_CALLER).
struct LogCaller {
  LogOrigin origin;
  int32_t line;
  bool traced;  // the function traces its scope

  constexpr LogSite At(LogLevel level) const { return origin.At(line, level); }
};

// The caller's scope, opened by the code that serves the call: ENTER and LEAVE
// under the caller's name and at the line of the call, when the caller is traced.
class LogCallerScope {
 public:
  LogCallerScope(const LogCaller& caller, LogLevel level) {
    if (caller.traced) scope_.emplace(caller.origin.functionName, caller.At(level));
  }

 private:
  std::optional<LogScope> scope_;
};

// Closes the shared log file; registered for exit by its first use.
void CloseSharedLogFile();

// The ASSERT line, and in the variant that asks for it the thread's last error.
void LogAssertFailed(const LogSite& site, const wchar_t* expressionText);

namespace dbglog_detail {

// The qualified name of a function, taken from GCC's __PRETTY_FUNCTION__ at
// compile time: return type, parameters, qualifiers and template arguments of
// the signature are dropped, as is "{anonymous}::".
template <size_t N>
struct FunctionName {
  wchar_t name[N + 1] = {};
  wchar_t label[N + 4] = {};  // " (" name ")"
};

constexpr bool IsQualifierChar(char c) {
  return (c >= 'a' && c <= 'z') || c == ' ' || c == '&';
}

template <size_t N>
constexpr FunctionName<N> MakeFunctionName(const char (&pretty)[N]) {
  size_t end = N - 1;  // without the terminator
  // Drop " [with T = ...]" of templates.
  for (size_t i = 0; i + 6 < end; ++i) {
    if (pretty[i] == ' ' && pretty[i + 1] == '[' && pretty[i + 2] == 'w' && pretty[i + 3] == 'i' &&
        pretty[i + 4] == 't' && pretty[i + 5] == 'h' && pretty[i + 6] == ' ') {
      end = i;
      break;
    }
  }
  // Drop trailing qualifiers (" const", " noexcept", " &") up to the parameter list.
  size_t nameEnd = end;
  size_t q = end;
  while (q > 0 && IsQualifierChar(pretty[q - 1])) --q;
  if (q > 0 && pretty[q - 1] == ')') {
    int depth = 0;
    size_t i = q;
    while (i > 0) {
      --i;
      if (pretty[i] == ')') ++depth;
      if (pretty[i] == '(') {
        --depth;
        if (depth == 0) break;
      }
    }
    nameEnd = i;
  }
  // The name starts after the last blank outside brackets (the return type ends there).
  size_t nameStart = nameEnd;
  int angle = 0;
  int paren = 0;
  while (nameStart > 0) {
    char c = pretty[nameStart - 1];
    if (c == '>') ++angle;
    if (c == '<') --angle;
    if (c == ')') ++paren;
    if (c == '(') --paren;
    if (c == ' ' && angle == 0 && paren == 0) break;
    --nameStart;
  }
  FunctionName<N> out{};
  size_t n = 0;
  const char anon[] = "{anonymous}::";
  for (size_t i = nameStart; i < nameEnd; ++i) {
    bool skip = true;
    for (size_t k = 0; k + 1 < sizeof(anon); ++k) {
      if (i + k >= nameEnd || pretty[i + k] != anon[k]) {
        skip = false;
        break;
      }
    }
    if (skip) {
      i += sizeof(anon) - 2;
      continue;
    }
    out.name[n++] = static_cast<wchar_t>(static_cast<unsigned char>(pretty[i]));
  }
  out.label[0] = L' ';
  out.label[1] = L'(';
  for (size_t i = 0; i < n; ++i) out.label[i + 2] = out.name[i];
  out.label[n + 2] = L')';
  return out;
}

}  // namespace dbglog_detail

#define DBGLOG_CAT2(a, b) a##b
#define DBGLOG_CAT(a, b) DBGLOG_CAT2(a, b)
#define DBGLOG_WIDE2(x) L##x
#define DBGLOG_WIDE(x) DBGLOG_WIDE2(x)

// Scope lines are TRC unless the deliverable's build says otherwise.
#ifndef DBGLOG_SCOPE_LEVEL
#define DBGLOG_SCOPE_LEVEL LogTrc
#endif

#define DBGLOG_FUNCTION_NAME(var) \
  static constexpr auto var = ::dbglog_detail::MakeFunctionName(__PRETTY_FUNCTION__)

// The source file of the expansion, as the lines name it.
#define LOG_THIS_FILE DBGLOG_WIDE(__FILE_NAME__)

// Declares `var`, the origin of the enclosing function: its file, qualified
// name and label; with the line of a call (LOG_CALLER) it is handed to code
// that writes lines on the function's behalf.
#define LOG_ORIGIN(var)                                                                  \
  DBGLOG_FUNCTION_NAME(DBGLOG_CAT(var, _dbglog_fn_));                                    \
  static constexpr ::LogOrigin var {                                                     \
    LOG_THIS_FILE, DBGLOG_CAT(var, _dbglog_fn_).name, DBGLOG_CAT(var, _dbglog_fn_).label \
  }

// Lines written through the enclosing function's origin: its file and label,
// the line of the macro. Code that works for another function takes its
// LogCaller instead (LOG_FOR).
#define LOG_AS(origin, lvl, ...) (origin).At(__LINE__, (lvl)).Write(__VA_ARGS__)

// Traces the enclosing scope under the origin's name, with the line of the call.
#define LOG_SCOPE_AS(origin) \
  ::LogScope DBGLOG_CAT(dbglog_scope_, __LINE__)((origin).functionName, (origin).At(__LINE__, DBGLOG_SCOPE_LEVEL))

// The call made on this line for the function of `origin` (LOG_ORIGIN), to be
// handed to the code that serves it; LOG_UNTRACED_CALLER for a function that
// traces no scope.
#define LOG_CALLER(origin) (::LogCaller{(origin), __LINE__, true})
#define LOG_UNTRACED_CALLER(origin) (::LogCaller{(origin), __LINE__, false})

// In the code that serves a call: lines as the caller's, at the line of its call.
#define LOG_FOR(caller, lvl, ...) (caller).At(lvl).Write(__VA_ARGS__)

#define LOG_ERROR_CODE_FOR(caller, hr) LOG_FOR(caller, LogErr, L"Error Code: 0x%x", static_cast<unsigned>(hr))

// A failing step ends the serving function, its error line written as the caller's.
#define LOG_RETURN_IF_FAILED_FOR(caller, hr)  \
  do {                                        \
    const HRESULT dbglog_hr_ = (hr);          \
    if (FAILED(dbglog_hr_)) {                 \
      LOG_ERROR_CODE_FOR(caller, dbglog_hr_); \
      return dbglog_hr_;                      \
    }                                         \
  } while (0)

// Traces the caller's scope for the rest of the serving function; first in it,
// so that every line of the call falls between ENTER and LEAVE.
#define LOG_SCOPE_FOR(caller) ::LogCallerScope DBGLOG_CAT(dbglog_scope_, __LINE__)((caller), DBGLOG_SCOPE_LEVEL)

#define LOG_WRITE(lvl, ...)                 \
  do {                                      \
    LOG_ORIGIN(dbglog_here_);               \
    LOG_AS(dbglog_here_, lvl, __VA_ARGS__); \
  } while (0)

#define LOG_ERR(...) LOG_WRITE(LogErr, __VA_ARGS__)
#define LOG_WRN(...) LOG_WRITE(LogWrn, __VA_ARGS__)
#define LOG_INF(...) LOG_WRITE(LogInf, __VA_ARGS__)
#define LOG_TRC(...) LOG_WRITE(LogTrc, __VA_ARGS__)

// The error line of a failing step, with its HRESULT.
#define LOG_ERROR_CODE(hr) LOG_ERR(L"Error Code: 0x%x", static_cast<unsigned>(hr))

// A failing step ends the function: its error line (of this line), then its
// HRESULT is returned. Evaluates `hr` once.
#define LOG_RETURN_IF_FAILED(hr)                                     \
  do {                                                               \
    LOG_ORIGIN(dbglog_here_);                                        \
    LOG_RETURN_IF_FAILED_FOR(LOG_UNTRACED_CALLER(dbglog_here_), hr); \
  } while (0)

// Traces the enclosing function under its qualified name.
#define LOG_SCOPE()                                       \
  LOG_ORIGIN(DBGLOG_CAT(dbglog_scope_origin_, __LINE__)); \
  LOG_SCOPE_AS(DBGLOG_CAT(dbglog_scope_origin_, __LINE__))

// Traces the enclosing function under a name given by the caller.
#define LOG_SCOPE_NAMED(tracedName)                        \
  LOG_ORIGIN(DBGLOG_CAT(dbglog_scope_origin_, __LINE__)); \
  ::LogScope DBGLOG_CAT(dbglog_scope_, __LINE__)(         \
      (tracedName), DBGLOG_CAT(dbglog_scope_origin_, __LINE__).At(__LINE__, DBGLOG_SCOPE_LEVEL))

#ifndef ASSERT
#define ASSERT(expr)                                                                \
  do {                                                                              \
    if (!(expr)) {                                                                  \
      LOG_ORIGIN(dbglog_here_);                                                     \
      ::LogAssertFailed(dbglog_here_.At(__LINE__, LogErr), DBGLOG_WIDE(#expr));     \
    }                                                                               \
  } while (0)
#endif
