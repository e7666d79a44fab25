// Linux stand-in for the Windows Fax Service client (winfax.dll): the function the
// program reaches only through GetProcAddress, and what tests can watch.
//
// The service keeps its state in the stand-in registry (see faxconfig.h): it is
// installed and running while HKLM\SYSTEM\CurrentControlSet\Services\Fax exists with a
// Start other than 4; its configuration lies in HKLM\SOFTWARE\Microsoft\Fax, and each
// registered provider in ...\Fax\Device Providers\<name>. Changing the configuration
// and registering or unregistering a provider need an enabled Administrators group in
// the process token.
#pragma once

#include "platform/standin/winapi_standin.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI FaxUnregisterServiceProviderW(LPCWSTR DeviceProvider);

#ifdef __cplusplus
}

namespace standin {
namespace fax {

// Counts since the process started (or the last resetCounters).
struct Counters {
    int connects;       // handles FaxConnectFaxServerA handed out
    int closes;         // handles FaxClose closed
    int badCloses;      // FaxClose calls with a handle that was not open (never opened, or closed already)
    int buffers;        // buffers FaxGetConfigurationA handed out
    int buffersFreed;   // of them, released with FaxFreeBuffer
};

Counters counters();
void resetCounters();

}  // namespace fax
}  // namespace standin
#endif
