/*
 * Windows side of forceKill. It refuses pids up to 1 and this program's ancestor chain, and opens
 * the process only to read its image path and whether it still runs. It compares the image's file
 * name with programName without regard to case. It then starts the system folder's cmd.exe to run
 * TASKKILL on the whole tree. The ancestor chain comes from one Toolhelp snapshot taken per call.
 * The process handle is closed before TASKKILL starts, so the name check and the kill are separate
 * steps.
 */
#include "platform/os/ProcessTree.h"

#include <windows.h>
#include <tlhelp32.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace nodedeck {

namespace {

// Loop guard for the ancestor walk; a cycle of parent ids also ends the walk, through the failed
// set insert.
constexpr int MaxAncestors = 256;

std::wstring widen(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    // The first call measures, the second converts into a buffer of that size. Text that cannot be
    // converted gives an empty string, which compares unequal to any non-empty file name.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
    return wide;
}

// CharLowerBuffW lowers in place by the system's case rules, so "Deck.EXE" and "deck.exe" compare
// equal.
std::wstring lowered(std::wstring text)
{
    if (!text.empty())
        CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::string errorText(DWORD code)
{
    return "Windows error " + std::to_string(code);
}

// This program and its ancestors, as far as their parents are still known.
std::set<DWORD> selfAndAncestors()
{
    std::set<DWORD> chain;
    const DWORD self = GetCurrentProcessId();
    chain.insert(self);
    std::map<DWORD, DWORD> parents;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return chain;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    DWORD pid = self;
    // Walks parent ids upward from this program. It stops at a pid missing from the snapshot, a
    // parent id of 0, or a parent already in the chain. Example: self 500, whose parent 400 has
    // parent 4, and 4 has parent id 0: the result is {500, 400, 4}.
    for (int i = 0; i < MaxAncestors; ++i) {
        const auto it = parents.find(pid);
        if (it == parents.end() || it->second == 0 || !chain.insert(it->second).second)
            break;
        pid = it->second;
    }
    return chain;
}

} // namespace

ProcessTree::Result ProcessTree::forceKill(std::int64_t pid64, const std::string &programName, std::string &error)
{
    error.clear();
    if (pid64 <= 1)
        return Result::Protected;
    // A Windows pid is a 32-bit DWORD, so a larger id cannot name a process.
    if (pid64 > 0xFFFFFFFFLL)
        return Result::NotRunning;
    const DWORD pid = static_cast<DWORD>(pid64);
    if (selfAndAncestors().count(pid))
        return Result::Protected;

    // Which program runs under the id.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        const DWORD code = GetLastError();
        // OpenProcess reports an unknown pid as ERROR_INVALID_PARAMETER; access denied and other
        // codes become Failed.
        if (code == ERROR_INVALID_PARAMETER)
            return Result::NotRunning;
        error = errorText(code);
        return Result::Failed;
    }
    // 32768 wide characters hold the longest extended-length path. size goes in as the buffer
    // length and comes back as the number of characters written.
    std::vector<wchar_t> image(32768);
    DWORD size = static_cast<DWORD>(image.size());
    DWORD exitCode = 0;
    const bool named = QueryFullProcessImageNameW(process, 0, image.data(), &size) != 0;
    const bool running = GetExitCodeProcess(process, &exitCode) != 0 && exitCode == STILL_ACTIVE;
    // The error code is taken here, before CloseHandle can overwrite it.
    const DWORD queryError = GetLastError();
    CloseHandle(process);
    // A process that has exited but is still held open elsewhere reports a real exit code; it
    // counts as not running before its name is judged.
    if (!running)
        return Result::NotRunning;
    if (!named) {
        error = errorText(queryError);
        return Result::Failed;
    }
    std::wstring path(image.data(), size);
    const size_t slash = path.find_last_of(L"\\/");
    if (lowered(path.substr(slash == std::wstring::npos ? 0 : slash + 1)) != lowered(widen(programName)))
        return Result::OtherProgram;

    // The command interpreter of the system folder, run in that folder, so
    // that neither it nor TASKKILL is taken from anywhere else.
    wchar_t systemDir[MAX_PATH];
    const UINT length = GetSystemDirectoryW(systemDir, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a copied path, so it is treated as a
    // failure.
    if (length == 0 || length >= MAX_PATH) {
        error = errorText(GetLastError());
        return Result::Failed;
    }
    const std::wstring folder(systemDir, length);
    const std::wstring interpreter = folder + L"\\cmd.exe";
    // The first token of the command line is only argv[0]; the program actually started is
    // interpreter.
    std::wstring commandLine = L"cmd /c TASKKILL /PID " + std::to_wstring(pid) + L" /T /F";

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof info);
    // CREATE_NO_WINDOW keeps a console window from appearing, and FALSE passes no handles on to
    // the child.
    if (!CreateProcessW(interpreter.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.c_str(), &startup, &info)) {
        error = errorText(GetLastError());
        return Result::Failed;
    }
    // Started; the kill itself is not waited for.
    CloseHandle(info.hThread);
    // Both handles are released at once. Ended means TASKKILL was launched, not that the tree is
    // gone.
    CloseHandle(info.hProcess);
    return Result::Ended;
}

} // namespace nodedeck
