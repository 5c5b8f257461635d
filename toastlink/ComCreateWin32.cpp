/*
 * Passes ToastLink's one object creation straight to the platform's CoCreateInstance.
 */
#include "ComCreate.h"

HRESULT CreateComInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object) {
  return CoCreateInstance(classId, outer, context, interfaceId, object);
}
