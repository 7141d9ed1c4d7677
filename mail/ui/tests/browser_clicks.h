#pragma once

// A real mouse click on a link of a browser control, for the mail windows' tests.

#include "services/html/ie_viewer.h"

#include <QPoint>
#include <QString>
#include <QVariantList>
#include <QtTest/QTest>

#include <gtest/gtest.h>

// Clicks the middle of the browser's link to `href`.
inline void clickBrowserLink(TZvIEViewer &viewer, const QString &href)
{
    const QVariantList r =
        viewer
            .RunScript(QStringLiteral("(function(){var r=document.querySelector('a[href=\"%1\"]')"
                                      ".getBoundingClientRect();return [r.x+r.width/2,"
                                      "r.y+r.height/2];})()")
                           .arg(href))
            .toList();
    ASSERT_EQ(r.size(), 2);
    QWidget *target = viewer.focusProxy() ? viewer.focusProxy() : &viewer;
    QTest::mouseClick(
        target, Qt::LeftButton, Qt::NoModifier,
        QPoint(int(r[0].toDouble() * viewer.zoomFactor()), int(r[1].toDouble() * viewer.zoomFactor())));
}
