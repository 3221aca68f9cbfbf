// Windows GUI entry: hands the wide command line to main() as narrow
// arguments in the system ANSI code page. Not used on other systems.
#ifdef _WIN32

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv);

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int argc = 0;
    LPWSTR *wideArgs = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!wideArgs)
        return -1;

    char **argv = static_cast<char **>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
    for (int i = 0; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_ACP, 0, wideArgs[i], -1, nullptr, 0, nullptr, nullptr);
        argv[i] = static_cast<char *>(std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1));
        if (size > 0)
            WideCharToMultiByte(CP_ACP, 0, wideArgs[i], -1, argv[i], size, nullptr, nullptr);
    }
    argv[argc] = nullptr;
    LocalFree(wideArgs);

    const int result = main(argc, argv);

    for (int i = 0; i < argc; ++i)
        std::free(argv[i]);
    std::free(argv);
    return result;
}

#endif
