/*
 * Connect builds a Win32FaxService, opens the local fax server through connect, and returns the
 * object only when that succeeds; otherwise it deletes it and returns null. The object holds the
 * fax server handle from connect until its destructor closes it. isBranding and setBranding each
 * read the server's whole configuration through that handle. setBranding writes it back with only
 * the branding flag changed, and each method frees the configuration buffer before returning.
 */
#include "shell/FaxService.h"

#include <new>

FaxService* FaxService::Connect(const char* server)
{
    // A null server is traced in parentheses as (NULL), not in quotes, so the trace tells a
    // missing name from a named one.
    if (server)
        Trace::print("FaxService::Connect(%c%s%c)", '"', server, '"');
    else
        Trace::print("FaxService::Connect(%c%s%c)", '(', "NULL", ')');

    // The nothrow new gives null instead of throwing when memory runs out, and the next check
    // turns that into a null return.
    Win32FaxService* link = new (std::nothrow) Win32FaxService();
    if (!link) {
        Trace::print(" * Couldn't create Win32FaxService");
        return NULL;
    }
    if (link->connect()) {
        Trace::print(" * RETURN %p", (void*)link);
        return link;
    }
    Trace::print(" * Couldn't connect");
    delete link;
    return NULL;
}

Win32FaxService::Win32FaxService()
{
    Trace::print("Win32FaxService(%p)::Win32FaxService()", (void*)this);
    // INVALID_HANDLE_VALUE marks that no handle is open, and the destructor closes only a handle
    // that differs from it.
    faxHandle = INVALID_HANDLE_VALUE;
}

bool Win32FaxService::connect()
{
    Trace::print("Win32FaxService(%p)::connect()", (void*)this);
    // Always the local fax service: the server name given to Connect is only traced.
    if (FaxConnectFaxServerA(NULL, &faxHandle))
        return true;
    faxHandle = INVALID_HANDLE_VALUE;
    Trace::print(" * Couldn't connect");
    return false;
}

bool Win32FaxService::isBranding()
{
    Trace::print("Win32FaxService(%p)::isBranding()", (void*)this);
    Trace::print(" `-> Reading configuration");

    PFAX_CONFIGURATIONA config = NULL;
    if (!FaxGetConfigurationA(faxHandle, &config)) {
        Trace::print(" * Couldn't read configuation");
        return false;
    }
    Trace::print(" - %p: Branding is %s", (void*)config, config->Branding ? "ON" : "OFF");
    const bool on = config->Branding == 1;
    FaxFreeBuffer(config);
    return on;
}

bool Win32FaxService::setBranding(bool on)
{
    Trace::print("Win32FaxService(%p)::setBranding(%s)", (void*)this, on ? "TRUE" : "FALSE");
    Trace::print(" `-> Reading configuration");

    PFAX_CONFIGURATIONA config = NULL;
    if (!FaxGetConfigurationA(faxHandle, &config)) {
        Trace::print(" * Couldn't read configuation");
        return false;
    }

    // Every other member goes back exactly as it was read.
    config->Branding = on ? 1 : 0;
    bool result;
    if (FaxSetConfigurationA(faxHandle, config)) {
        Trace::print(" - %p: Branding set to %s", (void*)config, config->Branding ? "ON" : "OFF");
        result = true;
    } else {
        Trace::print(" * Couldn't set configuration");
        result = false;
    }
    FaxFreeBuffer(config);
    return result;
}

Win32FaxService::~Win32FaxService()
{
    Trace::print("Win32FaxService(%p)::~Win32FaxService()", (void*)this);
    if (faxHandle != INVALID_HANDLE_VALUE)
        FaxClose(faxHandle);
}
