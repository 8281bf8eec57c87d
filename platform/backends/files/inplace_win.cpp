#include "platform/backends/files/overwrite.h"
#include "platform/backends/files/winfile.h"

namespace velkor::os::windows {

namespace {

// The steps of a save in place on an open file, as overwrite() takes them.
class InPlaceFile
{
public:
    InPlaceFile(Handle& file, std::uint64_t oldSize)
        : m_handle(file), m_file(file.get()), m_oldSize(oldSize)
    {
    }

    // The end of the file is set first where the notes grow.
    int reserve(std::uint64_t size)
    {
        return size > m_oldSize ? static_cast<int>(endAt(m_file, size)) : 0;
    }
    int length(std::uint64_t& size)
    {
        LARGE_INTEGER length{};
        if (!GetFileSizeEx(m_file, &length))
            return static_cast<int>(GetLastError());
        size = static_cast<std::uint64_t>(length.QuadPart);
        return 0;
    }
    // Longer than limit reads as limit + 1 bytes.
    int readFromStart(std::string& bytes, std::uint64_t limit)
    {
        const LARGE_INTEGER start{};
        LARGE_INTEGER length{};
        if (!SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN) ||
            !GetFileSizeEx(m_file, &length))
            return static_cast<int>(GetLastError());
        const FileStatus read =
            readOpenFile(m_file, static_cast<std::uint64_t>(length.QuadPart), limit, bytes);
        if (read.kind == FileStatus::TooLarge)
            bytes.assign(static_cast<std::size_t>(limit) + 1, '\0');
        else if (read.failed())
            return read.code;
        return 0;
    }
    int writeFromStart(std::string_view bytes, std::uint64_t& written)
    {
        written = 0;
        const LARGE_INTEGER start{};
        if (!SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN))
            return static_cast<int>(GetLastError());
        return static_cast<int>(writeAll(m_file, bytes, written));
    }
    int setLength(std::uint64_t size) { return static_cast<int>(endAt(m_file, size)); }
    int flush() { return FlushFileBuffers(m_file) ? 0 : static_cast<int>(GetLastError()); }
    int close()
    {
        m_handle.reset();
        return 0;
    }

private:
    Handle& m_handle;
    HANDLE m_file;
    std::uint64_t m_oldSize;
};

} // namespace

// Writes over the file itself, so everything attached to it stays.
FileStatus saveInPlace(const std::wstring& path, std::uint64_t maxSize, std::string_view bytes,
                       OldBytesKeeper* keeper, const ConfirmOld& confirm)
{
    Handle file(CreateFileW(systemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return lastError();
    // The old bytes, to write back if the save fails part way.
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file.get(), &length))
        return lastError();
    std::string old;
    FileStatus read =
        readOpenFile(file.get(), static_cast<std::uint64_t>(length.QuadPart), maxSize, old);
    if (read.failed()) {
        read.unread = true;
        return read;
    }
    FileIdentity identity;
    if (!identityOf(file.get(), identity))
        return lastError();
    InPlaceFile inPlace(file, old.size());
    return overwriteKept(inPlace, old, bytes, identity, keeper, confirm);
}

} // namespace velkor::os::windows
