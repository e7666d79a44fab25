/*
 * Converts between 8-bit text and the toolkit's wide strings. AnsiConv uses the system's ANSI code
 * page on Windows and UTF-8 elsewhere. SettingsConv strips a leading UTF-8 mark and hands the rest
 * to AnsiConv. ansiConv and settingsConv each return one shared instance, which fromAnsi and
 * toAnsi use.
 */
#include "platform/ansi.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

class AnsiConv : public wxMBConv {
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen = wxNO_LEN) const override
    {
#ifdef _WIN32
        // An empty input gives an empty result here, because the system call fails on a zero
        // length, which would otherwise read as a failed conversion.
        if (srcLen == 0)
            return 0;
        // A length of -1 tells the call the text ends at its null, and the count it returns
        // includes that null; a null dst asks only for the size needed.
        const int n = MultiByteToWideChar(CP_ACP, 0, src, srcLen == wxNO_LEN ? -1 : (int)srcLen, dst,
                                          dst ? (int)dstLen : 0);
        return n ? (size_t)n : wxCONV_FAILED;
#else
        return m_utf8.ToWChar(dst, dstLen, src, srcLen);
#endif
    }

    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen = wxNO_LEN) const override
    {
#ifdef _WIN32
        if (srcLen == 0)
            return 0;
        const int n = WideCharToMultiByte(CP_ACP, 0, src, srcLen == wxNO_LEN ? -1 : (int)srcLen, dst,
                                          dst ? (int)dstLen : 0, NULL, NULL);
        return n ? (size_t)n : wxCONV_FAILED;
#else
        return m_utf8.FromWChar(dst, dstLen, src, srcLen);
#endif
    }

    wxMBConv* Clone() const override { return new AnsiConv; }

private:
#ifndef _WIN32
    // Invalid bytes go to private-use characters and come back as the same bytes.
    wxMBConvUTF8 m_utf8{wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA};
#endif
};

// A settings file is converted whole when it is read, so a mark can only stand at the
// start of the text given.
class SettingsConv : public AnsiConv {
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen = wxNO_LEN) const override
    {
        static const char mark[] = "\xEF\xBB\xBF";
        const size_t markLen = sizeof mark - 1;
        // With no length given, strncmp stops at an early null, so a text shorter than the mark
        // never matches; for example, srcLen 5 beginning with the mark passes 2 bytes on.
        const bool marked = src && (srcLen == wxNO_LEN ? std::strncmp(src, mark, markLen) == 0
                                                       : srcLen >= markLen && std::memcmp(src, mark, markLen) == 0);
        if (marked) {
            src += markLen;
            if (srcLen != wxNO_LEN)
                srcLen -= markLen;
        }
        return AnsiConv::ToWChar(dst, dstLen, src, srcLen);
    }

    wxMBConv* Clone() const override { return new SettingsConv; }
};

}  // namespace

const wxMBConv& ansiConv()
{
    static const AnsiConv conv;
    return conv;
}

const wxMBConv& settingsConv()
{
    static const SettingsConv conv;
    return conv;
}

wxString fromAnsi(const char* text)
{
    return text ? wxString(text, ansiConv()) : wxString();
}

std::string toAnsi(const wxString& text)
{
    const wxCharBuffer buf = text.mb_str(ansiConv());
    // A buffer without data gives an empty string.
    return buf.data() ? std::string(buf.data(), buf.length()) : std::string();
}
