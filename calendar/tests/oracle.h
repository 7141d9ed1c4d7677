/*
 * Passes a JSON object through a Python process and returns its reply, or an empty object if the
 * process cannot start.
 */
#pragma once

// Runs calendar_oracle.py (python3-dateutil and datetime) on a JSON request.

#include "testsupport/qstring_printer.h"
#include "testsupport/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <ostream>

inline QJsonObject askOracle(const QJsonObject &request)
{
    QProcess p;
    p.start(zv::test::python3(),
            {zv::test::sourceDir() + QStringLiteral("/calendar/tests/calendar_oracle.py")});
    if (!p.waitForStarted())
        return {};
    p.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // Ends the script's input, so a script reading to the end does not wait for more.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
