/*
 * Reads a whole named file, clearing bytes first and answering an empty path with the platform's
 * no-such-file status.
 */
#include "platform/backends/files/paths.h"

namespace velkor::os {

FileStatus readFileBytes(const std::filesystem::path& path, std::uint64_t maxSize,
                         std::string& bytes)
{
    bytes.clear();
    if (path.empty())
        return noSuchFile();
    return readNamedFile(path, maxSize, bytes);
}

} // namespace velkor::os
