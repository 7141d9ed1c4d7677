/*
 * Manages the desktop entry that starts the program with the session. EntryFileName gives both
 * ReadState and Write the same path, so what one writes the other finds. Write builds the command
 * with ExecLine, which quotes the path as an argument, and then escapes the whole value for the
 * file. ReadState scans the entry line by line and does not compare its command with the program
 * folder.
 */
#include "foundation/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace zv::autostart {
namespace {

// Desktop entry quoting: inside double quotes '"', '`', '$' and '\' take a
// backslash; '%' is doubled (field codes). The whole value is then a string
// value, where a backslash is written twice.
QString quoteArgument(const QString &arg)
{
    QString q;
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            q += u'\\';
        if (c == u'%')
            q += u'%';
        q += c;
    }
    return u'"' + q + u'"';
}

QString escapeValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

} // namespace

QString ExecutableName() { return QStringLiteral("zarvo"); }

QString EntryFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/zarvo-tessarium.desktop");
}

QString ExecLine(const QString &programFolder)
{
    QString folder = programFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    // The switch stays outside the quotes so that it is a separate argument. An empty folder
    // leaves the bare executable name.
    return quoteArgument(folder + ExecutableName()) + QStringLiteral(" /tray");
}

State ReadState()
{
    QFile f(EntryFileName());
    if (!f.exists())
        return State::Disabled;
    if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly))
        return State::Unreadable;
    bool inEntry = false;
    bool hasExec = false;
    bool off = false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            // Keys count only inside this group; any other group header turns reading off again.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"Exec")
            hasExec = !value.isEmpty();
        else if (key == u"Hidden")
            off = off || value == u"true";
        else if (key == u"X-GNOME-Autostart-enabled")
            off = off || value == u"false";
    }
    return hasExec && !off ? State::Enabled : State::Disabled;
}

bool Write(bool enabled, const QString &programFolder)
{
    const QString file = EntryFileName();
    if (!enabled) {
        // QFileInfo::exists follows links and is false for a dangling one, so the link itself is
        // checked too and then removed.
        if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
            return true;
        return QFile::remove(file);
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // Quoting comes first, escaping second: a folder "/opt/a$b" is quoted with one backslash
    // before the dollar sign, and the file holds two.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Zarvo Tessarium\n"
                                        "Exec=%1\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(escapeValue(ExecLine(programFolder)));
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    // Without a complete write there is no commit, and an existing entry stays unchanged.
    return f.write(bytes) == bytes.size() && f.commit();
}

} // namespace zv::autostart
