#include "testsupport/test_env.h"

#include <QApplication>
#include <gmock/gmock.h>

namespace {

QtMessageHandler previousHandler = nullptr;

// The shell logs as critical what is a fault of the program (an action or
// menu looked up by a name that is not there): the test that meets it fails.
void failOnShellFaults(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtCriticalMsg && context.category && qstrcmp(context.category, "zv.shell") == 0)
        ADD_FAILURE() << "zv.shell critical: " << text.toStdString();
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

int main(int argc, char **argv)
{
    zv::test::prepareTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    previousHandler = qInstallMessageHandler(failOnShellFaults);
    return RUN_ALL_TESTS();
}
