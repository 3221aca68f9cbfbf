/*
 * Builds the logon start texts as strings only: a VBScript that runs the Windows launcher through
 * WScript.Shell, and an XDG desktop entry. desktopEntry checks the path with isPrintableUtf8
 * before building anything, and desktopExecArgument applies the Exec quoting first and the
 * string-value escaping second.
 */
#include "platform/os/LogonScriptText.h"

namespace nodedeck {
namespace os {

namespace {

// Well-formed UTF-8 without control characters.
bool isPrintableUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Control bytes are rejected before any decoding; the C1 range is caught after decoding.
        if (c < 0x20 || c == 0x7f)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int follow;
        unsigned int cp;
        if ((c & 0xe0) == 0xc0) {
            follow = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            follow = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            follow = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i+follow and must lie inside the string, so a
        // two-byte lead at the final index fails here.
        if (i + follow >= s.size())
            return false;
        for (int k = 1; k <= follow; ++k) {
            const unsigned char f = static_cast<unsigned char>(s[i + k]);
            if ((f & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (f & 0x3f);
        }
        const unsigned int least[] = {0, 0x80, 0x800, 0x10000};
        // least[] is indexed by the continuation count. C2 80 decodes to 0x80, passes the overlong
        // test, then fails the C1 check.
        if (cp < least[follow] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x80 && cp < 0xa0))
            return false;
        i += follow + 1;
    }
    return true;
}

} // namespace

std::string LogonScriptText::vbsText(const std::string &launcherDir)
{
    // Inside a VBScript string each "" stands for one quote, so Run receives the program path in
    // quotes followed by -hide.
    std::string target = launcherDir + "\\" + WindowsProgram + "\"\" " + HideArgument;
    // Forward slashes in launcherDir become backslashes.
    for (char &c : target) {
        if (c == '/')
            c = '\\';
    }
    std::string text = "Set WshShell = CreateObject(\"WScript.Shell\" )\n";
    text += "WshShell.Run \"";
    text += "\"\"";
    text += target;
    text += "\"\n";
    text += "Set WshShell = Nothing";
    return text;
}

std::string LogonScriptText::desktopExecArgument(const std::string &argument)
{
    // Quoting rule of the Exec key.
    std::string quoted = "\"";
    for (const char c : argument) {
        // Example: /opt/a$b becomes "/opt/a\$b" here, and the second pass gives "/opt/a\\$b"; /x%y
        // becomes "/x%%y".
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Escape rule of string values, applied to the quoted text.
    std::string value;
    value.reserve(quoted.size());
    // Every backslash is doubled, including those the first pass added.
    for (const char c : quoted) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

bool LogonScriptText::desktopEntry(const std::string &launcherPath, std::string &text)
{
    // Only absolute, printable UTF-8 paths are accepted; on refusal text keeps whatever it held.
    if (launcherPath.empty() || launcherPath[0] != '/' || !isPrintableUtf8(launcherPath))
        return false;
    text = "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=nodedeck\n"
           "Comment=Starts the platform launcher of this node at logon\n"
           "Exec=";
    text += desktopExecArgument(launcherPath);
    text += ' ';
    text += HideArgument;
    text += "\n"
            "Terminal=false\n"
            "NoDisplay=true\n";
    return true;
}

} // namespace os
} // namespace nodedeck
