/*
 * Windows implementation of SafeFile. readRegular opens the path without following a reparse point
 * and accepts only a disk file that is neither a folder nor a reparse point. replace writes a new
 * temporary file beside the target, flushes it and moves it over the target with write-through.
 * makeDirs turns slashes into backslashes and creates each missing folder of the path. Handle
 * closes a Win32 handle at scope end, and its close lets replace check the result before the move.
 * The mode arguments are ignored here.
 */
#include "platform/os/SafeFile.h"
#include "platform/os/WinText.h"

#include <windows.h>

#include <string>

namespace nodedeck {
namespace os {

namespace {

class Handle
{
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_h; }
    // After close the destructor does nothing more, and the handle must not be used again.
    bool close()
    {
        const BOOL ok = CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok != 0;
    }

private:
    HANDLE m_h;
};

} // namespace

SafeFile::ReadResult SafeFile::readRegular(const std::string &path, std::size_t maxBytes, std::string &data)
{
    const std::wstring name = wide(path);
    // wide() gives nothing for an empty or unconvertible path, and such a path cannot be opened.
    if (name.empty())
        return OpenFailed;
    // A reparse point (symbolic link, junction) is opened as itself, not followed.
    Handle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return OpenFailed;
    BY_HANDLE_FILE_INFORMATION info;
    // FILE_TYPE_DISK rules out pipes and character devices. The attribute test rejects a folder,
    // or a reparse point opened as itself.
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return OpenFailed;
    // The two 32-bit halves make the 64-bit size; for example, high 1 and low 0 give 4294967296
    // bytes.
    const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes)
        return TooLarge;
    std::string result;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
            return ReadFailed;
        if (got == 0)
            break;
        // Checked again while reading, because the file may grow after its size was taken.
        if (result.size() + got > maxBytes)
            return TooLarge;
        result.append(buffer, got);
    }
    data.swap(result);
    return ReadOk;
}

bool SafeFile::replace(const std::string &path, const std::string &data, unsigned int mode)
{
    (void)mode; // access rights follow the folder on Windows
    const std::wstring target = wide(path);
    if (target.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // Only an existing folder or reparse point is refused; a missing target is created by the
    // move.
    if (attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;

    std::wstring temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 20 && created == INVALID_HANDLE_VALUE; ++attempt) {
        // The name has the form "<path>.<pid>-<ticks>-<attempt>.tmp". CREATE_NEW fails with
        // ERROR_FILE_EXISTS on a clash, and only that error leads to another try.
        temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64())
            + L"-" + std::to_wstring(attempt) + L".tmp";
        // Share mode 0 keeps other openers out while the file is written.
        created = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    if (created == INVALID_HANDLE_VALUE)
        return false;
    Handle file(created);

    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        // WriteFile takes a DWORD count, so data goes out in pieces of at most 1 GiB (1u << 30
        // bytes). A write of 0 bytes counts as a failure, which ends the loop instead of spinning.
        const std::size_t chunk = data.size() - done > 1u << 30 ? 1u << 30 : data.size() - done;
        DWORD written = 0;
        ok = WriteFile(file.get(), data.data() + done, static_cast<DWORD>(chunk), &written, nullptr) && written > 0;
        done += written;
    }
    ok = ok && FlushFileBuffers(file.get());
    // The handle is closed even after a failure, and before the move, so the temporary file can
    // then be moved or deleted.
    ok = file.close() && ok;
    // MOVEFILE_REPLACE_EXISTING overwrites the target, and MOVEFILE_WRITE_THROUGH returns only
    // once the move is on disk.
    ok = ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        // The temporary file is removed on any failure, so only the old target or the complete new
        // one remains.
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

bool SafeFile::makeDirs(const std::string &path, unsigned int mode)
{
    (void)mode;
    std::wstring name = wide(path);
    if (name.empty())
        return false;
    for (wchar_t &c : name) {
        if (c == L'/')
            c = L'\\';
    }
    std::wstring::size_type pos = 0;
    while (pos != std::wstring::npos) {
        pos = name.find(L'\\', pos + 1);
        const std::wstring part = name.substr(0, pos);
        // Skips the empty part and a drive such as "C:", which cannot be created. Example:
        // "C:\a\b" creates "C:\a" and then "C:\a\b".
        if (part.empty() || (part.size() == 2 && part[1] == L':'))
            continue;
        const DWORD attributes = GetFileAttributesW(part.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return false;
            continue;
        }
        // Another process may create the folder between the check and this call, and that case is
        // not a failure.
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return true;
}

} // namespace os
} // namespace nodedeck
