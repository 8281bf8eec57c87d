#pragma once

#include "platform/backends/files/paths.h"
#include "platform/os/files.h"

#include <string>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor::os {

// What a file that is being written over holds, followed call by call. Every
// write starts at the file's first byte, so each piece holds its source's
// bytes at the same offsets as in the file.
class FileContent
{
public:
    explicit FileContent(std::uint64_t oldSize) : m_oldSize(oldSize)
    {
        if (oldSize > 0)
            m_pieces.push_back({FilePiece::OldBytes, 0, oldSize, oldSize});
    }

    std::uint64_t size() const { return m_pieces.empty() ? 0 : m_pieces.back().end; }

    bool isOld() const
    {
        if (m_oldSize == 0)
            return m_pieces.empty();
        return m_pieces.size() == 1 && m_pieces.front().source == FilePiece::OldBytes &&
               m_pieces.front().end == m_oldSize;
    }

    const std::vector<FilePiece>& pieces() const { return m_pieces; }

    // The first count bytes of a source of sourceSize bytes were written.
    void wrote(FilePiece::Source source, std::uint64_t sourceSize, std::uint64_t count)
    {
        if (count == 0)
            return;
        std::vector<FilePiece> pieces{{source, 0, count, sourceSize}};
        for (FilePiece piece : m_pieces) {
            if (piece.end <= count)
                continue;
            piece.begin = std::max(piece.begin, count);
            add(pieces, piece);
        }
        m_pieces = std::move(pieces);
    }

    // The file was cut, or grown with zero bytes, to size.
    void resized(std::uint64_t size)
    {
        const std::uint64_t before = this->size();
        if (size > before) {
            add(m_pieces, {FilePiece::ZeroBytes, before, size, 0});
            return;
        }
        while (!m_pieces.empty() && m_pieces.back().begin >= size)
            m_pieces.pop_back();
        if (!m_pieces.empty())
            m_pieces.back().end = std::min(m_pieces.back().end, size);
    }

private:
    // Appends a piece, joined to the last one where it goes on from it.
    static void add(std::vector<FilePiece>& pieces, const FilePiece& piece)
    {
        if (!pieces.empty()) {
            FilePiece& last = pieces.back();
            if (last.source == piece.source && last.sourceSize == piece.sourceSize &&
                last.end == piece.begin) {
                last.end = piece.end;
                return;
            }
        }
        pieces.push_back(piece);
    }

    std::uint64_t m_oldSize;
    std::vector<FilePiece> m_pieces;
};

// After a failure of a save in place (the system's error code): writes the
// old bytes back and gives the file its old length again, and says how far
// that went.
template <typename File>
FileStatus putBack(File& file, std::string_view old, FileContent& content, int code)
{
    FileStatus status{FileStatus::System, code};
    if (content.isOld())
        return status;
    std::uint64_t written = 0;
    // Whether this fails too shows in what the file now holds.
    static_cast<void>(file.writeFromStart(old, written));
    content.wrote(FilePiece::OldBytes, old.size(), written);
    // Only ever cut: where the old bytes did not all go back, zero bytes
    // after the new ones would only add to what was lost.
    if (content.size() > old.size() && file.setLength(old.size()) == 0)
        content.resized(old.size());
    if (!content.isOld()) {
        status.left = FileStatus::NotPutBack;
        status.holds = content.pieces();
        return status;
    }
    status.left = file.flush() == 0 ? FileStatus::PutBack : FileStatus::PutBackUnflushed;
    return status;
}

// Makes bytes the whole content of an open file that holds old, in place,
// all or nothing as far as the system lets it: room for the new bytes is
// made first, so that a full disk fails before any byte changes, and a
// failure after that writes the old bytes back. File gives the steps, each
// answering 0 or the system's error code:
//
//   int reserve(std::uint64_t size)       room for size bytes, where the
//                                         system can make it ahead
//   int length(std::uint64_t& size)       the file's length now
//   int writeFromStart(std::string_view bytes, std::uint64_t& written)
//   int setLength(std::uint64_t size)
//   int flush()                           to the disk
template <typename File>
FileStatus overwrite(File& file, std::string_view old, std::string_view bytes)
{
    FileContent content(old.size());
    const auto failed = [&](int code) { return putBack(file, old, content, code); };
    const int reserved = file.reserve(bytes.size());
    // Making room may grow the file, even when it fails part way.
    std::uint64_t size = 0;
    if (const int code = file.length(size)) {
        content.resized(std::max<std::uint64_t>(old.size(), bytes.size()));
        return failed(reserved ? reserved : code);
    }
    content.resized(size);
    if (reserved)
        return failed(reserved);

    std::uint64_t written = 0;
    const int code = file.writeFromStart(bytes, written);
    content.wrote(FilePiece::NewBytes, bytes.size(), written);
    if (code)
        return failed(code);
    if (const int cut = file.setLength(bytes.size()))
        return failed(cut);
    content.resized(bytes.size());
    if (const int flushed = file.flush())
        return failed(flushed);
    return {};
}

// Writes over a file that was opened and read as old; keeper, where there is
// one, keeps the old bytes safe first, until the new ones are on the disk.
// The last look comes after that, right before the first byte changes: the
// file is read again and must still hold old, and confirm(identity, old)
// must say it is the file the save expects; otherwise nothing is written and
// the answer is Changed. File gives overwrite()'s steps and
//
//   int readFromStart(std::string& bytes, std::uint64_t maxSize)
//   int close()                           which may report a failed write too
template <typename File, typename Confirm>
FileStatus overwriteKept(File& file, std::string_view old, std::string_view bytes,
                         const FileIdentity& identity, OldBytesKeeper* keeper,
                         const Confirm& confirm)
{
    if (keeper && !keeper->keep(identity, old))
        return problem(FileStatus::NotKept);
    std::string now;
    if (const int code = file.readFromStart(now, old.size())) {
        if (keeper)
            keeper->drop();
        return {FileStatus::System, code};
    }
    FileStatus confirmed = now == old ? confirm(identity, old) : problem(FileStatus::Changed);
    if (confirmed.failed()) {
        if (keeper)
            keeper->drop();
        return confirmed;
    }
    FileStatus written = overwrite(file, old, bytes);
    if (!written.failed()) {
        if (const int code = file.close()) {
            // Flushed, but the system still reports a failure: the new notes
            // are what the file holds.
            written = {FileStatus::System, code};
            written.left = FileStatus::NotPutBack;
            if (!bytes.empty())
                written.holds = {{FilePiece::NewBytes, 0, bytes.size(), bytes.size()}};
        }
    }
    // The old bytes stay kept while the file may hold neither the old nor
    // the new notes whole.
    const bool whole =
        !written.failed() || written.left == FileStatus::Untouched ||
        written.left == FileStatus::PutBack ||
        (written.left == FileStatus::NotPutBack && written.holds.size() <= 1 &&
         (written.holds.empty() ? bytes.empty()
                                : written.holds.front().source == FilePiece::NewBytes &&
                                      written.holds.front().end == bytes.size()));
    if (keeper && whole)
        keeper->drop();
    return written;
}

} // namespace velkor::os
