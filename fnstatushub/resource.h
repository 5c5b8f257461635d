// Resource identifiers of FnStatusHub.dll.
#pragma once

#define IDS_PROJNAME 100
#define IDR_FNSTATUSHUB 101
#define IDR_FUNSTATUS 102
