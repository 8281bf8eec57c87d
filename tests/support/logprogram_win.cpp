// A program the tests of launching start (tests/support/system.h): each time
// it runs, it appends a line of its name, a space and the number of its
// arguments to its log. The file beside it, named as it is with ".log"
// added, holds that name on its first line and the log's path on its second
// (UTF-8), so any copy of it can log under a name of its own.

#include <windows.h>

#include <string>

namespace {

std::wstring wide(const std::string& text)
{
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::string readAll(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

} // namespace

int main(int argc, char**)
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return 1;
    const std::string about = readAll(std::wstring(self, length) + L".log");
    const std::size_t first = about.find('\n');
    const std::size_t second = about.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return 1;
    const std::string line = about.substr(0, first) + ' ' + std::to_string(argc - 1) + '\n';
    const std::wstring log = wide(about.substr(first + 1, second - first - 1));

    const HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
        written == line.size();
    CloseHandle(file);
    return ok ? 0 : 1;
}
