// The real execution-state and wait calls.
#include "PlatformApi.h"

namespace actions {
namespace {

class Win32System final : public SystemApi {
 public:
  EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) override {
    return ::SetThreadExecutionState(flags);
  }
  void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

SystemApi& System() {
  static Win32System instance;
  return instance;
}

}  // namespace actions
