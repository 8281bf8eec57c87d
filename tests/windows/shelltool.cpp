// What the Windows shell shows of an installation, for the installer's
// end-to-end test, one "name=value" line each (UTF-8):
//
//   velkor_shell_tool folders           the current user's Documents, local
//                                       application data and Start menu
//                                       programs folders
//   velkor_shell_tool shortcut FILE     a shortcut's target, arguments, "Start
//                                       in" folder and icon, as its Properties
//                                       show them
//
// Exit status 0 on success, 1 when the shell could not answer, 2 on wrong use.

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void print(const char* name, const std::wstring& value)
{
    std::string utf8;
    if (!value.empty()) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, value.data(), int(value.size()), nullptr,
                                             0, nullptr, nullptr);
        utf8.resize(std::size_t(size));
        WideCharToMultiByte(CP_UTF8, 0, value.data(), int(value.size()), utf8.data(), size, nullptr,
                            nullptr);
    }
    std::printf("%s=%s\n", name, utf8.c_str());
}

bool printFolder(const char* name, REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
    if (SUCCEEDED(result))
        print(name, path);
    CoTaskMemFree(path);
    return SUCCEEDED(result);
}

// Releases a COM interface when it goes.
template <typename T> struct Com
{
    T* p = nullptr;
    ~Com()
    {
        if (p)
            p->Release();
    }
};

bool printShortcut(const wchar_t* file)
{
    Com<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p))))
        return false;
    Com<IPersistFile> persist;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist.p))) ||
        FAILED(persist.p->Load(file, STGM_READ)))
        return false;

    wchar_t text[MAX_PATH * 2] = {};
    if (FAILED(link.p->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH)))
        return false;
    print("target", text);
    text[0] = 0;
    if (FAILED(link.p->GetArguments(text, MAX_PATH * 2)))
        return false;
    print("arguments", text);
    text[0] = 0;
    if (FAILED(link.p->GetWorkingDirectory(text, MAX_PATH * 2)))
        return false;
    print("start in", text);
    text[0] = 0;
    int index = 0;
    if (FAILED(link.p->GetIconLocation(text, MAX_PATH * 2, &index)))
        return false;
    print("icon", std::wstring(text) + L"," + std::to_wstring(index));
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    int status = 2;
    if (argc == 2 && std::wcscmp(argv[1], L"folders") == 0) {
        const bool ok = printFolder("documents", FOLDERID_Documents) &&
                        printFolder("local app data", FOLDERID_LocalAppData) &&
                        printFolder("programs", FOLDERID_Programs);
        status = ok ? 0 : 1;
    } else if (argc == 3 && std::wcscmp(argv[1], L"shortcut") == 0) {
        status = printShortcut(argv[2]) ? 0 : 1;
    }
    std::fflush(stdout);
    CoUninitialize();
    return status;
}
