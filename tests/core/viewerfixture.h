#pragma once

// The map fixture under its old names, for the tests that still include this
// header; the fixture itself is the test support's (maps.h).

#include "tests/support/maps.h"

// What the old header brought along, which its includers may rely on.
#include "core/catalogue.h"
#include "tests/support/gif.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

namespace velkor::test {

using testsupport::alliedNotes;
using testsupport::axisNotes;
using testsupport::FakePanes;
using testsupport::MapFolder;

} // namespace velkor::test
