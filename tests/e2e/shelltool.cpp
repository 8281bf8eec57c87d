// What the Windows shell shows of an installation, for the installer's
// end-to-end test, one "name=value" line each (UTF-8):
//
//   velkor_shell_tool folders           the current user's Documents, local
//                                       application data and Start menu
//                                       programs folders
//   velkor_shell_tool shortcut FILE     a shortcut's target, arguments, "Start
//                                       in" folder and icon, as its Properties
//                                       show them
//   velkor_shell_tool program FILE      a program's version record, as its
//                                       Properties show it, and the images of
//                                       its icon
//
// Exit status 0 on success, 1 when the shell could not answer, 2 on wrong use.

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstring>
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

std::wstring hex(unsigned value, int digits)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"%0*x", digits, value);
    return text;
}

bool printVersionRecord(const wchar_t* file)
{
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &unused);
    std::wstring record(size / sizeof(wchar_t) + 1, L'\0');
    if (size == 0 || !GetFileVersionInfoW(file, 0, size, record.data()))
        return false;
    void* found = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(record.data(), L"\\", &found, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return false;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
    const auto dotted = [](DWORD high, DWORD low) {
        return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." +
               std::to_wstring(HIWORD(low)) + L"." + std::to_wstring(LOWORD(low));
    };
    print("file version", dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    print("product version", dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS));

    if (!VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", &found, &length) ||
        length < 2 * sizeof(WORD))
        return false;
    const auto* translation = static_cast<const WORD*>(found);
    const std::wstring block =
        L"\\StringFileInfo\\" + hex(translation[0], 4) + hex(translation[1], 4) + L"\\";
    for (const char* name : {"ProductName", "ProductVersion", "FileVersion", "FileDescription",
                             "CompanyName", "LegalCopyright"}) {
        const std::wstring wide(name, name + std::strlen(name));
        if (VerQueryValueW(record.data(), (block + wide).c_str(), &found, &length) && length > 0)
            print(name, static_cast<const wchar_t*>(found));
    }
    return true;
}

// The name of a resource, kept past the enumeration that found it: a name
// that is a text lives only as long as the callback.
struct ResourceName
{
    bool found = false;
    bool isNumber = false;
    WORD number = 0;
    std::wstring text;

    LPCWSTR get() const { return isNumber ? MAKEINTRESOURCEW(number) : text.c_str(); }
};

BOOL CALLBACK firstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR first)
{
    auto& kept = *reinterpret_cast<ResourceName*>(first);
    kept.found = true;
    kept.isNumber = IS_INTRESOURCE(name);
    if (kept.isNumber)
        kept.number = LOWORD(reinterpret_cast<ULONG_PTR>(name));
    else
        kept.text = name;
    return FALSE;
}

// The first icon group's images as it lists them, "width x height / colours
// / bits per pixel" each.
bool printIcon(const wchar_t* file)
{
    const HMODULE module =
        LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return false;
    ResourceName name;
    EnumResourceNamesW(module, RT_GROUP_ICON, firstName, reinterpret_cast<LONG_PTR>(&name));
    const HRSRC group = name.found ? FindResourceW(module, name.get(), RT_GROUP_ICON) : nullptr;
    const HGLOBAL loaded = group ? LoadResource(module, group) : nullptr;
    const auto* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    const DWORD size = group ? SizeofResource(module, group) : 0;
    std::wstring images;
    // GRPICONDIR: three words, then an entry of 14 bytes per image.
    bool ok = bytes && size >= 6;
    const unsigned count = ok ? unsigned(bytes[4] | bytes[5] << 8) : 0;
    ok = ok && size >= 6 + count * 14;
    for (unsigned i = 0; ok && i < count; ++i) {
        const BYTE* entry = bytes + 6 + i * 14;
        const int width = entry[0] ? entry[0] : 256;
        const int height = entry[1] ? entry[1] : 256;
        const int bits = entry[6] | entry[7] << 8;
        images += (i ? L" " : L"") + std::to_wstring(width) + L"x" + std::to_wstring(height) +
                  L"/" + std::to_wstring(entry[2]) + L"/" + std::to_wstring(bits);
    }
    if (ok)
        print("icon", images);
    FreeLibrary(module);
    return ok;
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
    } else if (argc == 3 && std::wcscmp(argv[1], L"program") == 0) {
        status = printVersionRecord(argv[2]) && printIcon(argv[2]) ? 0 : 1;
    }
    std::fflush(stdout);
    CoUninitialize();
    return status;
}
