#pragma once

// The old names of the file-helper runner, for the tests that still include
// this header: velkor_filehelper copied where every user can run it
// (testsupport::ProgramCopy) and the test support's time-limited runner.

#include "tests/support/processrunner.h"

// What the old header brought along, which its includers may rely on.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

namespace velkor::test {

using HelperResult = testsupport::RunResult;
using testsupport::runProcess;

class Helper : public testsupport::ProgramCopy
{
public:
    Helper() : ProgramCopy(QStringLiteral(VELKOR_FILEHELPER)) {}
};

} // namespace velkor::test
