#include "platform/hostpath.h"

#include "platform/ansi.h"

#ifndef _WIN32
#include "platform/standin/machine.h"
#endif

std::string hostPath(const std::string& path)
{
#ifdef _WIN32
    return path;
#else
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!drive)
        return path;
    std::string rest = path.substr(2);
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    // A drive-relative "c:x" becomes "/x", so it still joins driveC() with a slash.
    if (!rest.empty() && rest[0] != '/')
        rest.insert(rest.begin(), '/');
    return standin::driveC() + rest;
#endif
}

wxString hostPath(const wxString& path)
{
    return fromAnsi(hostPath(toAnsi(path)));
}
