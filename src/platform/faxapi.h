// The Windows Fax Service client interface (winfax.dll), 8-bit configuration forms and
// the 16-bit provider registration calls. mingw-w64 ships no header for it, so it is
// declared here from the documented interface; on Windows the functions come from
// libwinfax.a, elsewhere from the stand-in fax service.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "standin/winapi_standin.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _FAX_TIME {
    WORD Hour;
    WORD Minute;
} FAX_TIME, *PFAX_TIME;

typedef struct _FAX_CONFIGURATIONA {
    DWORD SizeOfStruct;
    DWORD Retries;
    DWORD RetryDelay;
    DWORD DirtyDays;
    BOOL Branding;
    BOOL UseDeviceTsid;
    BOOL ServerCp;
    BOOL PauseServerQueue;
    FAX_TIME StartCheapTime;
    FAX_TIME StopCheapTime;
    BOOL ArchiveOutgoingFaxes;
    LPCSTR ArchiveDirectory;
    LPCSTR InboundProfile;
} FAX_CONFIGURATIONA, *PFAX_CONFIGURATIONA;

BOOL WINAPI FaxConnectFaxServerA(LPCSTR MachineName, HANDLE* FaxHandle);
BOOL WINAPI FaxGetConfigurationA(HANDLE FaxHandle, PFAX_CONFIGURATIONA* FaxConfig);
BOOL WINAPI FaxSetConfigurationA(HANDLE FaxHandle, const FAX_CONFIGURATIONA* FaxConfig);
VOID WINAPI FaxFreeBuffer(LPVOID Buffer);
BOOL WINAPI FaxClose(HANDLE FaxHandle);
BOOL WINAPI FaxRegisterServiceProviderW(LPCWSTR DeviceProvider, LPCWSTR FriendlyName,
                                        LPCWSTR ImageName, LPCWSTR TspName);

// Not imported: looked up in winfax.dll at run time by name.
typedef BOOL(WINAPI* PFAXUNREGISTERSERVICEPROVIDERW)(LPCWSTR DeviceProvider);

#ifdef __cplusplus
}
#endif
