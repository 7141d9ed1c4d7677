#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace zv::test {

// Prepares the process for a test: a private temporary HOME with its XDG
// folders, offscreen Qt, a fixed zone and locale. Called by the test mains
// before the application object exists.
void prepareTestEnvironment();

// The root of the source tree and of the build tree (from CTest's environment,
// falling back to the values compiled in).
QString sourceDir();
QString binaryDir();
// The runnable program folder of the build (executable and resources).
QString programDir();
// The temporary HOME of this test process.
QString homeDir();
// Debian's Python interpreter (the one whose modules the tests need); a
// user-level shim earlier in PATH can take seconds to start.
QString python3();

// The saved cases of a fuzz target: every file of a folder given relative to
// the source tree, as (file name, bytes), in name order.
QList<std::pair<QString, QByteArray>> savedFuzzCases(const QString &folderInSourceTree);

} // namespace zv::test
