#include "platform/backends/files/savepolicy.h"
#include "platform/backends/files/winfile.h"

namespace velkor::os {

namespace {

using namespace windows;

// The steps of a save, as saveWithPolicy() takes them.
class WindowsSave
{
public:
    WindowsSave(const std::filesystem::path& path, std::uint64_t maxSize,
                const SaveOptions& options)
        : m_path(path), m_maxSize(maxSize), m_options(options)
    {
    }

    FileStatus look(SaveTarget& target)
    {
        if (m_path.empty())
            return systemError(ERROR_FILE_NOT_FOUND);
        // A device's name is no file, whatever the folder holds: nothing is
        // opened, made or moved there.
        if (isDeviceName(m_path.native()))
            return problem(FileStatus::NotRegular);
        // ReplaceFileW wants whole paths (a bare name fails with
        // ERROR_DIRECTORY), and so does the folder of the new file.
        std::error_code ignored;
        m_target = std::filesystem::absolute(m_path, ignored).native();
        const DWORD attributes = GetFileAttributesW(systemPath(m_target).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // Nothing at the name, or no folder for it: making the new file
            // tells which.
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
                return systemError(code);
            return ok();
        }
        if (const FileStatus kind = kindOf(attributes); kind.failed())
            return kind;
        // The user marked the file so that it is not changed.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return problem(FileStatus::ReadOnly);

        Handle reader;
        std::uint64_t size = 0;
        if (const FileStatus readable = openForReading(m_target, m_maxSize, reader, size);
            readable.failed()) {
            target.unreadable = true;
            return readable;
        }
        FileIdentity identity;
        DWORD links = 1;
        target.exists = true;
        target.keepInPlace = identityOf(reader.get(), identity, &links) && links > 1;
        return ok();
    }

    ReplaceResult replace(std::string_view bytes, bool exists)
    {
        return saveByReplacing(m_target, exists, bytes, [this] {
            return stillAsExpected(m_path, m_options.expected, m_maxSize);
        });
    }

    FileStatus writeInPlace(std::string_view bytes)
    {
        return saveInPlace(m_target, m_maxSize, bytes, m_options.keeper,
                           [this](const FileIdentity& file, std::string_view old) {
                               return stillAsExpected(m_path, m_options.expected, file, old);
                           });
    }

    // Windows lets a program flush no folder; the move of a new file is
    // written through.
    FileStatus flushFolder() { return ok(); }

private:
    std::filesystem::path m_path;
    std::uint64_t m_maxSize;
    const SaveOptions& m_options;
    std::wstring m_target;
};

} // namespace

FileStatus saveFileBytes(const std::filesystem::path& path, std::string_view bytes,
                         std::uint64_t maxSize, SaveWay& way, const SaveOptions& options)
{
    WindowsSave steps(path, maxSize, options);
    return saveWithPolicy(steps, bytes, way);
}

} // namespace velkor::os
