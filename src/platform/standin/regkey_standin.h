// Linux stand-in for wxRegKey, over the registry store of registry.h. It has the
// constructor forms and members the program uses, and reports failures through the
// wx log exactly where wxRegKey does, so that wxLogNull silences them in the same places.
#pragma once

#include <wx/string.h>

#include <string>

class RegKey {
public:
    enum StdKey { HKCR, HKCU, HKLM, HKUSR, HKPD, HKCC, HKDD, HKMAX };

    RegKey();
    explicit RegKey(const wxString& strKey);          // "HKEY_LOCAL_MACHINE\\A\\B" or "HKLM\\A\\B"
    RegKey(StdKey keyParent, const wxString& strKey);
    RegKey(const RegKey& keyParent, const wxString& strKey);
    ~RegKey();
    RegKey(const RegKey&) = delete;              // as wxRegKey: keys are not copied
    RegKey& operator=(const RegKey&) = delete;

    bool Exists() const;
    bool Create(bool bOkIfExists = true);
    bool DeleteSelf();                                 // the key and all its subkeys

    bool HasValue(const wxString& szValue) const;
    bool QueryValue(const wxString& szValue, wxString& strValue, bool raw = false) const;
    bool QueryValue(const wxString& szValue, long* plValue) const;  // REG_DWORD, as a signed 32-bit number
    bool SetValue(const wxString& szValue, const wxString& strValue);  // REG_SZ
    bool SetValue(const wxString& szValue, long lValue);                // REG_DWORD

    wxString GetName(bool bShortPrefix = true) const;

private:
    bool backed() const;                 // only HKEY_LOCAL_MACHINE is kept by the stand-in
    std::string storePath() const;       // m_path as the store's 8-bit text

    StdKey m_root;
    wxString m_path;   // below the root, backslash-separated, without a trailing backslash
};
