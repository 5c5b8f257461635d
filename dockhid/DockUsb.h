// Finding the keyboard dock on the USB tree and sending it commands through
// the hub it hangs on. Plain functions over process-wide state, ANSI names.
#pragma once

#include <windows.h>

#include "DeviceApi.h"

namespace dockhid {

struct DockId {
  USHORT vendor;
  USHORT product;
};

extern const DockId DockIdTable[4];
bool IsDockId(unsigned vendor, unsigned product);

// Where the last walk met the dock: the hub's device path as opened, the
// dock's port on it (from 1), and how many docks the walk matched.
extern char g_szDockHubPath[MAX_PATH];
extern int g_nDockPort;
extern int g_nDockMatches;

// Hubs nested deeper than this below a root hub are not walked (USB itself
// allows five tiers of external hubs).
constexpr int kMaxHubDepth = 8;

// Walks every host controller "\\.\HCD0" to "\\.\HCD9" and the hubs below
// them; returns g_nDockMatches.
int EnumerateHostControllers();
int GetRootHubName(HANDLE hostController, char (&name)[MAX_PATH]);
void EnumerateHub(const char* hubName, int depth = 0);
int GetNodeConnectionName(HANDLE hub, ULONG port, char (&name)[MAX_PATH]);
// 1 when the dock echoed the command; *reply then holds its answer (else 0).
int SendDockCommand(HANDLE hub, ULONG port, USHORT command, USHORT* reply);

// Opens a controller or hub by its device path the way the walk does.
device::UniqueDeviceHandle OpenUsbNode(const char* path);

}  // namespace dockhid
