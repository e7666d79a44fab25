// The Linux RegKey: wxRegKey's behaviour over the stand-in registry store.
//
// wxRegKey on Windows opens the key for each operation that needs it and reports
// failures through the wx log at fixed places, some of them silently (Exists, HasValue,
// the opening step of DeleteSelf). The members below keep those places and texts:
//
//   Create            "Can't create registry key '%s'"
//   DeleteSelf        "Registry key '%s' is needed for normal system operation, ..."
//                     for HKLM itself or a key right below it; "Can't delete key '%s'"
//   QueryValue text   "Can't open registry key '%s'" then "Can't read value of '%s'";
//                     "Registry value \"%s\" is not text (but of type %s)"
//   QueryValue long   "Can't open registry key '%s'"; "Can't read value of key '%s'";
//                     "Registry value \"%s\" is not numeric (but of type %s)"
//   SetValue          "Can't open registry key '%s'" then "Can't set value of '%s'"
//
// A system error is logged as wxLogSysError does on Windows, with the Windows error
// code and its Windows text: "... (error 2: The system cannot find the file
// specified.)". (wxLogSysError itself would append the Linux text for the code.) When
// the store knows more, such as the file and line of a damaged hive, that follows the
// text.
//
// Text passes between wxString and the store in the machine's code page (platform/ansi.h):
// UTF-8, with bytes that are not UTF-8 kept as they are, so a value's bytes come back
// the same whether the program reads them through RegKey or through the ANSI calls.

#include "platform/standin/regkey_standin.h"

#include "platform/ansi.h"
#include "platform/standin/errors.h"
#include "platform/standin/registry.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <cstdint>

namespace reg = standin::registry;

namespace {

const struct {
    const char* name;
    const char* shortName;
} kStdKeys[] = {
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_USERS", "HKU"},
    {"HKEY_PERFORMANCE_DATA", "HKPD"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
    {"HKEY_DYN_DATA", "HKDD"},
};

const uint32_t kErrorFileNotFound = ERROR_FILE_NOT_FOUND;
const uint32_t kErrorAccessDenied = ERROR_ACCESS_DENIED;
const uint32_t kErrorInvalidParameter = ERROR_INVALID_PARAMETER;
using standin::kErrorMoreData;

// What FormatMessage says for the codes the stand-in reports.
wxString systemMessage(uint32_t code)
{
    switch (code) {
    case 2: return "The system cannot find the file specified.";
    case 5: return "Access is denied.";
    case 87: return "The parameter is incorrect.";
    case 112: return "There is not enough space on the disk.";
    case 161: return "The specified path is invalid.";
    case 234: return "More data is available.";
    case 1009: return "The configuration registry database is corrupt.";
    case 1131: return "A potential deadlock condition has been detected.";
    case 1016:
        return "An I/O operation initiated by the registry failed unrecoverably. The registry "
               "could not read in, or write out, or flush, one of the files that contain the "
               "system's image of the registry.";
    default: return wxString::Format("Unknown error %lu.", static_cast<unsigned long>(code));
    }
}

// wxLogSysError(code, text) as wxMSW logs it.
void logSysError(uint32_t code, const std::string& detail, const wxString& text)
{
    wxString why = systemMessage(code);
    if (!detail.empty())
        why += " " + fromAnsi(detail);
    wxLogError("%s", text + wxString::Format(_(" (error %ld: %s)"), static_cast<long>(code), why));
}

wxString typeString(reg::Type type)
{
    switch (type) {
    case reg::Type::Sz: return "SZ";
    case reg::Type::ExpandSz: return "EXPAND_SZ";
    case reg::Type::Dword: return "DWORD";
    case reg::Type::Binary: return "BINARY";
    }
    return "NONE";
}

// The size RegQueryValueExW gives for the value's data.
size_t windowsDataSize(const reg::Value& v)
{
    switch (v.type) {
    case reg::Type::Sz:
    case reg::Type::ExpandSz: {
        // A character beyond the 16-bit range takes two units; a byte that is not
        // UTF-8 (a character beyond that range too, but of one byte) takes one, as
        // the one replacement character Windows would make of it.
        size_t units = 1;   // the terminating null
        for (wxUniChar c : fromAnsi(v.text))
            units += c.GetValue() > 0xFFFF && toAnsi(wxString(c)).size() > 1 ? 2 : 1;
        return units * 2;
    }
    case reg::Type::Dword: return 4;
    case reg::Type::Binary: return v.bytes.size();
    }
    return 0;
}

// Opening a key as wxRegKey::Open does: the outcome and, on failure, the code.
struct Opened {
    bool ok = false;
    uint32_t code = 0;
    std::string detail;
};

}  // namespace

RegKey::RegKey() : m_root(HKCR) {}

RegKey::RegKey(const wxString& strKey) : m_root(HKCR), m_path(strKey)
{
    const wxString root = m_path.BeforeFirst('\\');
    size_t ui;
    for (ui = 0; ui < HKMAX; ++ui)
        if (root.CmpNoCase(kStdKeys[ui].name) == 0 || root.CmpNoCase(kStdKeys[ui].shortName) == 0)
            break;
    if (ui == HKMAX) {
        wxFAIL_MSG("invalid key prefix in wxRegKey::ExtractKeyName.");
        ui = HKCR;
    } else {
        m_path = m_path.AfterFirst('\\');
        if (!m_path.empty() && m_path.Last() == '\\')
            m_path.Truncate(m_path.length() - 1);
    }
    m_root = static_cast<StdKey>(ui);
}

RegKey::RegKey(StdKey keyParent, const wxString& strKey) : m_root(keyParent), m_path(strKey)
{
    if (!m_path.empty() && m_path.Last() == '\\')
        m_path.Truncate(m_path.length() - 1);
}

RegKey::RegKey(const RegKey& keyParent, const wxString& strKey)
    : m_root(keyParent.m_root), m_path(keyParent.m_path)
{
    if (!m_path.empty() && (strKey.empty() || strKey[0] != '\\'))
        m_path += '\\';
    m_path += strKey;
    if (!m_path.empty() && m_path.Last() == '\\')
        m_path.Truncate(m_path.length() - 1);
}

RegKey::~RegKey() {}

bool RegKey::backed() const
{
    return m_root == HKLM;
}

std::string RegKey::storePath() const
{
    return toAnsi(m_path);
}

wxString RegKey::GetName(bool bShortPrefix) const
{
    wxString str = bShortPrefix ? kStdKeys[m_root].shortName : kStdKeys[m_root].name;
    if (!m_path.empty())
        str << "\\" << m_path;
    return str;
}

bool RegKey::Exists() const
{
    if (m_path.empty())
        return true;   // a root key always exists
    return backed() && reg::keyExists(storePath());
}

bool RegKey::Create(bool bOkIfExists)
{
    if (!bOkIfExists && Exists())
        return false;

    uint32_t code = kErrorAccessDenied;
    std::string detail;
    if (backed()) {
        const std::string path = storePath();
        bool badPath = false;
        reg::Status s = reg::update([&](reg::Hive& h) {
            if (h.keyExists(path))
                return false;
            if (!h.createKey(path)) {
                badPath = true;
                return false;
            }
            return true;
        });
        if (s && !badPath)
            return true;
        code = s ? reg::kErrorBadPathname : s.code;
        detail = s.error;
    }
    logSysError(code, detail, wxString::Format(_("Can't create registry key '%s'"), GetName()));
    return false;
}

bool RegKey::DeleteSelf()
{
    // wxRegKey first opens the key with its log silenced: a key that cannot be opened
    // "already doesn't exist", which counts as success. A damaged hive is not a missing
    // key, though: that is reported, and the delete fails.
    if (!backed())
        return true;
    const std::string path = storePath();
    bool exists = false;
    reg::Status s = reg::read([&](const reg::Hive& h) { exists = h.keyExists(path); });
    if (!s && s.code == reg::kErrorBadDb) {
        logSysError(s.code, s.error, wxString::Format(_("Can't delete key '%s'"), GetName()));
        return false;
    }
    if (!s || !exists)
        return true;

    // The same guard as wxRegKey's against removing HKLM or one of its main keys.
    if (m_path.empty() || (m_root != HKCR && m_path.Find('\\') == wxNOT_FOUND)) {
        wxLogError(_("Registry key '%s' is needed for normal system operation,\ndeleting it will leave your system in unusable state:\noperation aborted."),
                   GetName());
        return false;
    }

    s = reg::update([&](reg::Hive& h) { return h.deleteKey(path); });
    if (s)
        return true;
    if (s.code == kErrorAccessDenied)
        return true;   // wxRegKey's silent open for writing fails the same way
    logSysError(s.code, s.error, wxString::Format(_("Can't delete key '%s'"), GetName()));
    return false;
}

bool RegKey::HasValue(const wxString& szValue) const
{
    if (!backed())
        return false;
    const std::string path = storePath();
    const std::string name = toAnsi(szValue);
    bool found = false;
    reg::Status s = reg::read([&](const reg::Hive& h) { found = h.value(path, name) != nullptr; });
    return s && found;
}

namespace {

// A value as the queries look it up. When the key does not open, `code` and `detail`
// say why, for the "Can't open registry key" message.
struct Lookup {
    bool keyOpened = false;
    bool valueFound = false;
    reg::Value value;
    uint32_t code = kErrorFileNotFound;
    std::string detail;
};

Lookup lookUp(const std::string& path, const std::string& name)
{
    Lookup r;
    bool keyFound = false;
    const reg::Status s = reg::read([&](const reg::Hive& h) {
        keyFound = h.keyExists(path);
        if (const reg::Value* v = h.value(path, name)) {
            r.value = *v;
            r.valueFound = true;
        }
    });
    if (!s) {
        r.code = s.code;
        r.detail = s.error;
    }
    r.keyOpened = s && keyFound;
    return r;
}

// The name a value goes by in wxRegKey's messages: the key's name, a backslash and the
// value's name (the key's name alone for the unnamed value).
wxString valueName(const wxString& keyName, const wxString& szValue)
{
    return szValue.empty() ? keyName : keyName + "\\" + szValue;
}

}  // namespace

bool RegKey::QueryValue(const wxString& szValue, wxString& strValue, bool raw) const
{
    const wxString fullName = valueName(GetName(), szValue);
    Lookup found;
    if (backed())
        found = lookUp(storePath(), toAnsi(szValue));
    if (found.keyOpened) {
        const reg::Value& value = found.value;
        if (found.valueFound) {
            if (value.type != reg::Type::Sz && value.type != reg::Type::ExpandSz) {
                wxLogError(_("Registry value \"%s\" is not text (but of type %s)"), fullName,
                           typeString(value.type));
                return false;
            }
            strValue = fromAnsi(value.type == reg::Type::ExpandSz && !raw
                                     ? reg::expandEnvironment(value.text)
                                     : value.text);
            return true;
        }
        logSysError(kErrorFileNotFound, "", wxString::Format(_("Can't read value of '%s'"), fullName));
        return false;
    }
    logSysError(found.code, found.detail,
                wxString::Format(_("Can't open registry key '%s'"), GetName()));
    logSysError(found.code, found.detail,
                wxString::Format(_("Can't read value of '%s'"), fullName));
    return false;
}

bool RegKey::QueryValue(const wxString& szValue, long* plValue) const
{
    const wxString fullName = valueName(GetName(), szValue);
    Lookup found;
    if (backed())
        found = lookUp(storePath(), toAnsi(szValue));
    if (found.keyOpened) {
        const reg::Value& value = found.value;
        if (!found.valueFound) {
            logSysError(kErrorFileNotFound, "", wxString::Format(_("Can't read value of key '%s'"), GetName()));
            return false;
        }
        if (value.type != reg::Type::Dword) {
            // Windows reads at most 4 bytes here: longer data fails as "more data",
            // shorter data of another type as not numeric. Either way the number
            // is left as it was.
            if (windowsDataSize(value) > 4)
                logSysError(kErrorMoreData, "", wxString::Format(_("Can't read value of key '%s'"), GetName()));
            else
                wxLogError(_("Registry value \"%s\" is not numeric (but of type %s)"), fullName,
                           typeString(value.type));
            return false;
        }
        if (!plValue)
            return false;
        // A DWORD read into Windows' 32-bit long: 4294967295 is -1.
        *plValue = static_cast<long>(static_cast<int32_t>(value.dword));
        return true;
    }
    logSysError(found.code, found.detail,
                wxString::Format(_("Can't open registry key '%s'"), GetName()));
    return false;
}

namespace {

// Writes one value as wxRegKey::SetValue does: open the key for writing, then set.
bool setValue(const RegKey& key, bool backed, const std::string& path, const wxString& szValue,
              const reg::Value& value)
{
    const wxString fullName = valueName(key.GetName(), szValue);
    uint32_t code = kErrorFileNotFound;
    std::string detail;
    if (backed) {
        const std::string name = toAnsi(szValue);
        bool keyFound = false;
        bool stored = false;
        reg::Status s = reg::update([&](reg::Hive& h) {
            keyFound = h.keyExists(path);
            if (!keyFound)
                return false;
            stored = h.setValue(path, name, value);
            return stored;
        });
        if (s && stored)
            return true;
        if (s && keyFound) {
            // The key opened; the name itself cannot be kept.
            logSysError(kErrorInvalidParameter, "", wxString::Format(_("Can't set value of '%s'"), fullName));
            return false;
        }
        if (!s) {
            code = s.code;
            detail = s.error;
        }
    }
    logSysError(code, detail, wxString::Format(_("Can't open registry key '%s'"), key.GetName()));
    logSysError(code, detail, wxString::Format(_("Can't set value of '%s'"), fullName));
    return false;
}

}  // namespace

bool RegKey::SetValue(const wxString& szValue, const wxString& strValue)
{
    return setValue(*this, backed(), storePath(), szValue, reg::textValue(toAnsi(strValue)));
}

bool RegKey::SetValue(const wxString& szValue, long lValue)
{
    // wxRegKey writes the 4 bytes of Windows' 32-bit long.
    const reg::Value v = reg::dwordValue(static_cast<uint32_t>(lValue & 0xFFFFFFFFL));
    return setValue(*this, backed(), storePath(), szValue, v);
}
