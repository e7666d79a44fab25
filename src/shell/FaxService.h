// The link to the local Windows Fax Service configuration: its branding flag.
#pragma once

#include "platform/winapi.h"
#include "shell/Trace.h"

class FaxService : public Trace {
public:
    virtual bool isBranding() = 0;
    virtual bool setBranding(bool on) = 0;
    virtual ~FaxService() {}

    // A connected link to the local fax service, or null. `server` is only traced.
    static FaxService* Connect(const char* server);
};

class Win32FaxService : public FaxService {
public:
    Win32FaxService();
    bool isBranding() override;
    bool setBranding(bool on) override;
    ~Win32FaxService() override;

    bool connect();

private:
    HANDLE faxHandle;
};
