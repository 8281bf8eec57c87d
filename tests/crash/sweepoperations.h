#pragma once

// The operations the crash sweep runs, each on Bulge's Axis notes in a map
// folder of its own, with Velkor's data in a data folder of its own: what the
// folder holds before, what the player typed, and what Velkor does. The
// sweep helper (sweephelper.cpp) performs one of them; the sweep
// (tst_crashsweep.cpp) crashes it, or makes the disk fail, at each call it
// makes, and checks what the next run finds.

#include <QByteArray>
#include <QString>
#include <QStringConverter>

#include <optional>
#include <vector>

namespace velkor::testsupport::sweep {

enum class Action {
    Save,    // File > Save Changes of the typed notes
    Keep,    // the typed notes kept on disk
    PutBack, // the notes shown, putting back what a save cut short left
};

struct Operation
{
    QString name;
    Action action = Action::Save;
    // A second hard link to the notes file: a save writes in place.
    bool linked = false;
    // What the notes file holds before.
    QByteArray old;
    // Typed and kept earlier in the same run; empty: nothing.
    QString keptBefore;
    // What the player typed when the operation begins; empty: nothing.
    QString typed;
    // For a put-back: what an earlier run's save was writing in place when
    // it was cut short, after the first 500 bytes, over the old notes.
    QByteArray cutShort;
};

// The map the operations work on, and its files' names.
inline constexpr int mapIndex = 3; // bulge
inline const QString notesName = QStringLiteral("axis_bulge.txt");
inline const QString linkName = QStringLiteral("axis_bulge second link.txt");

// Numbered lines of text up to about `size` bytes, each "<what> <n>\r\n".
inline QString lines(const QString& what, int size)
{
    QString text;
    for (int line = 1; text.size() < size; ++line)
        text += what + u' ' + QString::number(line) + QStringLiteral("\r\n");
    return text;
}

inline std::vector<Operation> operations()
{
    const QString small = QStringLiteral("Axis notes of bulge\r\nHold the bridge.\r\n");
    const QString typed = small + QStringLiteral("Flank at dawn.\r\nTanks wait by the mill.\r\n");
    const QByteArray smallBytes = small.toUtf8();
    auto utf16 = QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray utf16Old = utf16(QStringLiteral("Notes with a mark\r\nNorth road.\r\n"));

    std::vector<Operation> table;
    table.push_back({QStringLiteral("replacing save of CR LF notes"),
                     Action::Save,
                     false,
                     smallBytes,
                     typed,
                     typed,
                     {}});
    table.push_back({QStringLiteral("in-place save of small notes"),
                     Action::Save,
                     true,
                     smallBytes,
                     typed,
                     typed,
                     {}});
    table.push_back({QStringLiteral("in-place save of 300 KB notes"),
                     Action::Save,
                     true,
                     lines(QStringLiteral("Old line of the ridge plan"), 300 * 1024).toUtf8(),
                     lines(QStringLiteral("New line of the ridge plan, longer"), 300 * 1024),
                     lines(QStringLiteral("New line of the ridge plan, longer"), 300 * 1024),
                     {}});
    const QString typedUtf16 =
        QStringLiteral("Notes with a mark\r\nNorth road.\r\nSouth road, \u00fcber alles.\r\n");
    table.push_back({QStringLiteral("save of UTF-16 notes with a mark"),
                     Action::Save,
                     false,
                     utf16Old,
                     typedUtf16,
                     typedUtf16,
                     {}});
    table.push_back(
        {QStringLiteral("keep of typed notes"), Action::Keep, false, smallBytes, {}, typed, {}});
    table.push_back({QStringLiteral("keep over an older copy"),
                     Action::Keep,
                     false,
                     smallBytes,
                     typed,
                     typed + QStringLiteral("Smoke first.\r\n"),
                     {}});
    table.push_back({QStringLiteral("put-back"),
                     Action::PutBack,
                     true,
                     lines(QStringLiteral("Old line"), 3000).toUtf8(),
                     {},
                     {},
                     lines(QStringLiteral("New line"), 1000).toUtf8()});
    return table;
}

inline std::optional<Operation> operationNamed(const QString& name)
{
    for (const Operation& operation : operations()) {
        if (operation.name == name)
            return operation;
    }
    return std::nullopt;
}

} // namespace velkor::testsupport::sweep
