/*
 * Ties file name extensions to this program on a Linux desktop and turns command lines and macro
 * lines into handler calls. Registration starts from comma text: RegisterExtension stores one
 * association as text, RegisterAssociations parses it back, and Register writes a desktop entry
 * and then names that entry as default through xdg-mime. Reading back goes the other way, from
 * extension to MIME type, to the default entry's id, to the first word of that entry's Exec line,
 * which is compared with a program path. Opening requests pass through DispatchCommand, whether
 * they come from ProcessCommandLine or ExecuteMacro. The same comma text rules serve both the
 * stored associations and the macro lines, so the splitting and joining functions must stay
 * inverse to each other.
 */
#include "shell/file_types.h"

#include "foundation/program_ini.h"
#include "platform/os/process_launcher.h"
#include "platform/os/user_registry.h"
#include "platform/ui/user_interface.h"
#include "shell/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Leads each desktop entry id built here. Register recognises its own earlier registration by
// comparing whole ids, so with another prefix the entries already on a user's desktop would look
// like another program's.
const QString kDesktopPrefix = QStringLiteral("zarvo-tessarium-");
const QString kInstalledName = QStringLiteral("zarvo");

// xdg-mime is a shell script that may read every desktop entry of the
// system: slow on a busy machine.
constexpr int kXdgMimeMs = 30000;

// Tabs, line breaks and other control characters separate items just as a space does.
bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= ' '; }

// Takes the extension without its dot, since the dot is already part of the key: "eml" gives
// "Software\Classes\.eml".
QString classesKey(const QString &ext) { return QStringLiteral("Software\\Classes\\.") + ext; }

// Runs xdg-mime with the arguments (never through a shell); false on failure.
bool runXdgMime(const QStringList &arguments)
{
    // The tool is looked up on the PATH at each call, so one installed while the program runs is
    // found the next time.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty()) {
        qCWarning(zvLogShell) << "xdg-mime is missing; file types are not registered";
        return false;
    }
    int code = 0;
    // Both parts are needed: the first tells that the tool ran to its end in time, the second that
    // it reported success.
    return zv::os::runAndWait(tool, arguments, kXdgMimeMs, &code) && code == 0;
}

} // namespace

// ---- comma text ----

QStringList SplitCommaText(const QString &text)
{
    // Each round of the main loop reads one item and then the separator behind it. For example,
    // the text a, "b ""c""" d gives three items: a, then b "c", then d. The comma ends the first
    // item and a mere blank ends the second.
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text[i]))
        ++i;
    while (i < n) {
        QString item;
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    // A doubled quote is tested before a closing one, because both begin with the
                    // same character. At the end of the text there is no next character, so a last
                    // quote closes the item.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    // Steps over the closing quote. A quoted item whose closing quote is missing
                    // simply runs to the end of the text.
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // An unquoted item may be empty, as between two commas: a,,b gives a, an empty item
            // and b.
            const qsizetype start = i;
            while (i < n && text[i].unicode() > ' ' && text[i] != u',')
                ++i;
            item = text.mid(start, i - start);
        }
        out << item;
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == u',') {
            // A comma that ends the text has an empty item after it, which the outer loop would
            // not reach: "a," gives two items. JoinCommaText relies on this for a list whose last
            // item is empty.
            if (i + 1 == n)
                out << QString();
            do
                ++i;
            while (i < n && isBlank(text[i]));
        }
    }
    return out;
}

QString JoinCommaText(const QStringList &items)
{
    // A lone empty item would otherwise join to an empty text, which splits into no items at all.
    // The pair of quotes keeps the count at one.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString &s : items) {
        // Quotes are added only where SplitCommaText would otherwise cut or misread the item. An
        // empty item among others needs none, as the commas around it mark its place.
        const bool quote = std::any_of(s.begin(), s.end(),
                                       [](QChar c) { return c.unicode() <= ' ' || c == u'"' || c == u','; });
        parts << (quote ? u'"' + QString(s).replace(u'"', QStringLiteral("\"\"")) + u'"' : s);
    }
    return parts.join(u',');
}

// ---- TFileAssociation ----

int TFileAssociation::SetCommand(const QString &verb, const QString &command)
{
    // The old entry goes first, so a verb occurs once whatever its case, and the insert position
    // is counted in the list without it.
    const int at = FindCommand(verb);
    if (at >= 0)
        FCommands.removeAt(at);
    const auto before = [](const QString &a, const QString &b) {
        return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
    };
    // Finds the first verb that sorts after the new one. Adding "Open" to New, Print passes New,
    // stops at Print and returns 1. The index holds only until the next SetCommand, which may
    // shift the entries.
    int pos = 0;
    while (pos < FCommands.size() && !before(verb, FCommands[pos].Verb))
        ++pos;
    FCommands.insert(pos, TCommand{verb, command});
    return pos;
}

int TFileAssociation::FindCommand(const QString &verb) const
{
    // Compares without regard to case, as SetCommand's sorting does, and gives -1 when the verb is
    // absent.
    for (int i = 0; i < FCommands.size(); ++i)
        if (FCommands[i].Verb.compare(verb, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TFileAssociation::GetAsText() const
{
    // Always quoted, inner quotes doubled, so that a command holding quotes
    // or commas reads back as written.
    const auto quoted = [](const QString &s) {
        return u'"' + QString(s).replace(u'"', QStringLiteral("\"\"")) + u'"';
    };
    // Each item begins with a key of four letters and an equals sign, the five characters
    // SetAsText cuts off. Extensions and commands are comma text inside comma text, so the final
    // join quotes them again: the command Open with the text C ends up as "cmds=""Open"",""C""".
    // Parameters is left out and has to be set again after reading.
    QStringList items{QStringLiteral("Name=") + Name, QStringLiteral("Desc=") + Description,
                      QStringLiteral("Exts=") + JoinCommaText(Extensions),
                      Owns ? QStringLiteral("Owns=True") : QStringLiteral("Owns=False"),
                      QStringLiteral("Icon=") + QString::number(IconIndex)};
    for (const TCommand &c : FCommands)
        items << QStringLiteral("cmds=") + quoted(c.Verb) + u',' + quoted(c.Command);
    return JoinCommaText(items);
}

void TFileAssociation::SetAsText(const QString &text)
{
    // The outer quoting is removed here, and the inner lists are split in a second pass below.
    // Fields the text doesn't mention keep their present value, and commands are merged into those
    // already held.
    const QStringList items = SplitCommaText(text);
    // Last to first: of two items for one field the earlier one stays.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const QString key = items[i].left(5).toLower();
        const QString value = items[i].mid(5);
        if (key == QLatin1String("name="))
            Name = value;
        else if (key == QLatin1String("desc="))
            Description = value;
        else if (key == QLatin1String("exts="))
            Extensions = SplitCommaText(value);
        else if (key == QLatin1String("owns="))
            Owns = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        else if (key == QLatin1String("icon=")) {
            // A text that is no number leaves the index as it was instead of setting it to 0.
            bool ok = false;
            const int index = value.toInt(&ok);
            if (ok)
                IconIndex = index;
        } else if (key == QLatin1String("cmds=")) {
            // A verb without a command gets an empty command, and an empty value is passed over.
            // As SetCommand replaces, the backward loop makes the earlier of two entries for one
            // verb win.
            const QStringList vc = SplitCommaText(value);
            if (!vc.isEmpty())
                SetCommand(vc[0], vc.value(1));
        }
    }
}

QString TFileAssociation::DesktopFileId() const
{
    // Anything but ASCII letters, digits, dot, hyphen and underscore becomes an underscore, so the
    // id is one plain file name without a slash. Two names that differ only in replaced characters
    // share an id: "a b" and "a/b" both give "a_b".
    QString id = Name;
    for (QChar &c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u'_')
            c = u'_';
    return kDesktopPrefix + id + QStringLiteral(".desktop");
}

QString QuoteExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString a = argument;
    // A percent sign starts a field code in an Exec line, so a literal one is doubled. This comes
    // before the test for quotes because it applies to unquoted arguments too: 50% becomes 50%%
    // without quotes.
    a.replace(u'%', QStringLiteral("%%"));
    if (!std::any_of(a.begin(), a.end(), [](QChar c) { return reserved.contains(c); }))
        return a;
    QString out;
    // Inside double quotes only these four characters need a backslash; the other reserved ones
    // are covered by the quotes themselves.
    for (QChar c : a) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return u'"' + out + u'"';
}

QString TFileAssociation::DesktopEntryText(const QString &executable) const
{
    // Several extensions can share one MIME type, which is then listed once; those the MIME
    // database doesn't know are left out.
    QStringList mimeTypes;
    for (const QString &ext : Extensions) {
        const QString mime = MimeTypeOfExtension(ext);
        if (!mime.isEmpty() && !mimeTypes.contains(mime))
            mimeTypes << mime;
    }
    QString exec = QuoteExecArgument(executable);
    // Parameters is split into words first and each is quoted by itself, as quoting it whole would
    // hand the program a single argument.
    for (const QString &p : QProcess::splitCommand(Parameters))
        exec += u' ' + QuoteExecArgument(p);
    // The field code for the file is added after the quoting, which would have doubled its percent
    // sign and made it plain text.
    exec += QStringLiteral(" %f");
    // One line per key; a value never carries a line break.
    const auto line = [](const QString &key, QString value) {
        value.replace(u'\n', u' ').replace(u'\r', u' ');
        return key + u'=' + value + u'\n';
    };
    QString t = QStringLiteral("[Desktop Entry]\n");
    t += line(QStringLiteral("Type"), QStringLiteral("Application"));
    t += line(QStringLiteral("Name"), QStringLiteral("Zarvo Tessarium"));
    t += line(QStringLiteral("Comment"), Description.isEmpty() ? Name : Description);
    // The Exec value's string escapes come on top of its quoting.
    t += line(QStringLiteral("Exec"), exec.replace(u'\\', QStringLiteral("\\\\")));
    t += line(QStringLiteral("Icon"), QStringLiteral("mail-message"));
    t += line(QStringLiteral("Terminal"), QStringLiteral("false"));
    t += line(QStringLiteral("NoDisplay"), QStringLiteral("true"));
    t += line(QStringLiteral("Categories"), QStringLiteral("Office;Email;"));
    if (!mimeTypes.isEmpty())
        t += line(QStringLiteral("MimeType"), mimeTypes.join(u';') + u';');
    return t;
}

bool TFileAssociation::Register(const QString &topic, bool forceOverride) const
{
    Q_UNUSED(topic) // the open requests reach the running copy over its socket
    const QString folder = UserApplicationsFolder();
    const QString id = DesktopFileId();
    if (!QDir().mkpath(folder)) {
        qCWarning(zvLogShell) << "cannot make" << folder;
        return false;
    }
    // The entry must be in place before xdg-mime is told its id below. QSaveFile writes to a
    // temporary file and replaces the old entry only at commit, so a failed write leaves the
    // former one whole.
    QSaveFile file(QDir(folder).filePath(id));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(DesktopEntryText(QCoreApplication::applicationFilePath()).toUtf8()) < 0 ||
        !file.commit()) {
        qCWarning(zvLogShell) << "cannot write" << file.fileName();
        return false;
    }
    for (qsizetype i = Extensions.size() - 1; i >= 0; --i) {
        const QString ext = Extensions[i];
        const QString mime = MimeTypeOfExtension(ext);
        if (mime.isEmpty())
            continue;
        const QString current = DesktopDefaultHandler(mime);
        // The user is asked only when another program's entry holds the type. A type with no
        // handler, or one this association already has, is taken without a question.
        bool replace = forceOverride || current.isEmpty() || current == id;
        if (!replace)
            replace = zv::ui::userInterface().ask(
                          QStringLiteral("Czy program ma otwierać pliki z rozszerzeniem \"%1\"?").arg(ext),
                          QStringLiteral("Skojarzenie plików"), zv::ui::Icon::Question,
                          zv::ui::Buttons(zv::ui::Button::Yes) | zv::ui::Button::No,
                          zv::ui::Button::Yes) == zv::ui::Button::Yes;
        // An "Old Value" that exists is never overwritten, so registering again later keeps the
        // first foreign handler recorded.
        if (!current.isEmpty() && current != id &&
            !zv::os::registry::hasValue(classesKey(ext), QStringLiteral("Old Value")))
            zv::os::registry::writeValue(classesKey(ext), QStringLiteral("Old Value"), current);
        if (replace && !runXdgMime({QStringLiteral("default"), id, mime}))
            qCWarning(zvLogShell) << "could not make" << id << "the default for" << mime;
    }
    return false;
}

// ---- what the desktop has ----

namespace {

// The xdg-mime tool, or empty when it is missing or the type cannot be asked.
QString handlerQueryTool(const QString &mimeType)
{
    // A type that starts with a hyphen would be read by the tool as an option.
    if (mimeType.isEmpty() || mimeType.startsWith(u'-'))
        return QString();
    return QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
}

QStringList handlerQueryArguments(const QString &mimeType)
{
    return {QStringLiteral("query"), QStringLiteral("default"), mimeType};
}

} // namespace

QString DesktopDefaultHandler(const QString &mimeType)
{
    const QString tool = handlerQueryTool(mimeType);
    if (tool.isEmpty())
        return QString();
    // Blocks the calling thread for up to kXdgMimeMs; QueryDesktopDefaultHandler is the variant
    // for callers that must not wait.
    QProcess p;
    p.start(tool, handlerQueryArguments(mimeType));
    if (!p.waitForFinished(kXdgMimeMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // Ends a tool that is still running after the time limit and gives it a second to go, so
        // that the QProcess isn't destroyed with a live child.
        p.kill();
        p.waitForFinished(1000);
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void QueryDesktopDefaultHandler(const QString &mimeType, QObject *context,
                                std::function<void(const QString &)> done)
{
    const QString tool = handlerQueryTool(mimeType);
    if (tool.isEmpty()) {
        // Queued even though the answer is known, so the caller has returned before done runs, and
        // nothing runs if the context is destroyed first.
        QMetaObject::invokeMethod(
            context, [done] { done(QString()); }, Qt::QueuedConnection);
        return;
    }
    auto *p = new QProcess;
    // Shared by the copies of the handlers below. The tool's end, a failed start, the time limit
    // and the context's destruction compete, and the first to set the flag shuts out the rest.
    auto answered = std::make_shared<bool>(false);
    // The process goes with the context, answered beforehand: as its child
    // it would end while a closing window deletes its children, when the
    // window's connections still stand, and the answer would reach the
    // window being destroyed.
    QObject::connect(context, &QObject::destroyed, p, [p, answered] {
        *answered = true;
        delete p;
    });
    // The flag is set before the kill, because the kill itself leads to a finished signal, which
    // must not give a second answer.
    auto finish = [p, done, answered](bool ok) {
        if (*answered)
            return;
        *answered = true;
        const QString answer = ok ? QString::fromUtf8(p->readAllStandardOutput()).trimmed() : QString();
        if (p->state() != QProcess::NotRunning)
            p->kill();
        p->deleteLater();
        done(answer);
    };
    QObject::connect(p, &QProcess::finished, context, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    // Only a failed start is handled here, since no finished signal follows it. After a crash that
    // signal does come, with a status that counts as failure.
    QObject::connect(p, &QProcess::errorOccurred, context, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    // Bound to the process, so the timer's call is dropped once the process object is gone.
    QTimer::singleShot(kXdgMimeMs, p, [finish] { finish(false); });
    p->start(tool, handlerQueryArguments(mimeType));
}

QString MimeTypeOfExtension(const QString &ext)
{
    if (ext.isEmpty())
        return QString();
    // The name is made up, as matching by extension alone never opens a file. The database answers
    // an unknown extension with its default type, which is turned into an empty text here.
    const QMimeType t =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
    return t.isDefault() ? QString() : t.name();
}

QString UserApplicationsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications");
}

QString DesktopEntryProgram(const QString &desktopFileId)
{
    // An id with a slash could lead out of the applications folders, so it is refused.
    if (desktopFileId.isEmpty() || desktopFileId.contains(u'/'))
        return QString();
    // The user's own data folder is searched before the system's, so a user's entry hides a system
    // entry with the same id.
    const QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                QStringLiteral("applications/") + desktopFileId);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // An entry may have further groups, such as desktop actions, with Exec lines of their own.
        // Only a line in the main group counts, and the first one decides.
        if (line.startsWith(u'['))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Exec="))) {
            // String escapes of the value come first.
            QString value = line.mid(5);
            value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            const QStringList args = SplitExecLine(value);
            return args.isEmpty() ? QString() : args.first();
        }
    }
    return QString();
}

// The leading character of Extension is dropped as the dot, so the value has to be given as
// ".eml", not "eml".
bool TZvShellExt::Exists() const { return !MimeTypeOfExtension(Extension.mid(1)).isEmpty(); }

bool TZvShellExt::Read()
{
    if (!Exists())
        return false;
    // Each step feeds the next, so the order matters. With no default handler Description is
    // empty, which makes OpenCommand empty too, yet the result is still true: it tells only that
    // the extension has a MIME type.
    FileType = MimeTypeOfExtension(Extension.mid(1));
    Description = DesktopDefaultHandler(FileType);
    OpenCommand = DesktopEntryProgram(Description);
    return true;
}

// The name is appended without a separator, so the folder's text has to end with one.
QString InstalledProgramPath() { return GetProgramFolder() + kInstalledName; }

bool IsExtensionRegistered(const QString &ext)
{
    TZvShellExt e(ext);
    return e.Read() && e.OpenCommand == InstalledProgramPath();
}

bool IsExtensionAssociated(const QString &ext)
{
    TZvShellExt e(ext);
    return e.Read() && e.OpenCommand == QCoreApplication::applicationFilePath();
}

void QueryExtensionAssociated(const QString &ext, QObject *context, std::function<void(bool)> done)
{
    // An extension the desktop has no type for gets the empty answer too.
    QueryDesktopDefaultHandler(MimeTypeOfExtension(ext.mid(1)), context, [done](const QString &handler) {
        // Only the xdg-mime query avoids waiting. The entry file is read here, on the context's
        // thread.
        done(!handler.isEmpty() && DesktopEntryProgram(handler) == QCoreApplication::applicationFilePath());
    });
}

// ---- TShellCommandInterface ----

void TShellCommandInterface::RegisterAssociations(bool forceOverride)
{
    if (Name.isEmpty())
        throw std::runtime_error("No File Type");
    for (qsizetype i = FileAssociations.size() - 1; i >= 0; --i) {
        // Works on a copy parsed from the text, so the additions below are not written back to
        // FileAssociations. Parameters isn't part of that text and is therefore set here.
        TFileAssociation a(FileAssociations[i]);
        a.Parameters = BlankStartOption;
        // A single owned type gets an empty command for each standard verb that has a handler. A
        // command already present is left alone.
        if (FileAssociations.size() == 1 && a.Owns) {
            const std::pair<const FileEvent *, const char *> events[] = {{&OnCmdOpenFile, "Open"},
                                                                         {&OnCmdNewFile, "New"},
                                                                         {&OnCmdPrintFile, "Print"},
                                                                         {&OnCmdPrintFileTo, "PrintTo"}};
            for (const auto &[event, verb] : events)
                if (*event && a.FindCommand(QLatin1String(verb)) < 0)
                    a.SetCommand(QLatin1String(verb), QString());
        }
        a.Register(Name, forceOverride);
    }
}

bool TShellCommandInterface::DispatchCommand(const QString &verb, const QString &fileName,
                                             const QString &options)
{
    bool handled = false;
    try {
        const std::pair<const FileEvent *, const char *> events[] = {{&OnCmdOpenFile, "Open"},
                                                                     {&OnCmdNewFile, "New"},
                                                                     {&OnCmdPrintFile, "Print"},
                                                                     {&OnCmdPrintFileTo, "PrintTo"}};
        // A standard verb counts as taken only when its event is set. With OnCmdPrintFile unset,
        // "print" goes on to OnCmdCustom like an unknown verb.
        for (const auto &[event, name] : events)
            if (verb.compare(QLatin1String(name), Qt::CaseInsensitive) == 0 && *event) {
                (*event)(fileName, options);
                // Set after the call, so a handler that throws leaves the result false;
                // ExecuteMacro then passes the line on.
                handled = true;
            }
        if (!handled && OnCmdCustom) {
            OnCmdCustom(verb, fileName, options);
            handled = true;
        }
    } catch (const std::exception &e) {
        qCWarning(zvLogShell) << "shell command" << verb << "failed:" << e.what();
    }
    return handled;
}

void TShellCommandInterface::ProcessCommandLine(const QStringList &arguments)
{
    for (qsizetype i = arguments.size() - 1; i >= 0; --i) {
        const QString &arg = arguments[i];
        // Linux paths begin with '/': a file given by its path is opened.
        if (QFileInfo(arg).isFile()) {
            DispatchCommand(QStringLiteral("Open"), arg, QString());
        } else if ((arg.startsWith(u'/') || arg.startsWith(u'-')) && arg.contains(u':')) {
            // "/PrintTo:a.eml/laser" gives the verb PrintTo, the file a.eml and the options laser.
            // The options begin at the first slash after the colon or, when there is no slash, at
            // the first hyphen.
            const qsizetype colon = arg.indexOf(u':');
            const QString verb = arg.mid(1, colon - 1);
            const QString rest = arg.mid(colon + 1);
            qsizetype cut = rest.indexOf(u'/');
            if (cut < 0)
                cut = rest.indexOf(u'-');
            DispatchCommand(verb, cut < 0 ? rest : rest.left(cut), cut < 0 ? QString() : rest.mid(cut + 1));
        } else if (!arg.isEmpty() && !arg.startsWith(u'/') && !arg.startsWith(u'-')) {
            // A plain word that names no existing file still arrives as an open request, so the
            // handler has to check the file itself, as OpenFileMacros does.
            DispatchCommand(QStringLiteral("Open"), arg, QString());
        } else if (OnCommandSwitch) {
            OnCommandSwitch(arg.mid(1));
        }
    }
}

void TShellCommandInterface::ExecuteMacro(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        if (line.size() > 2 && line.startsWith(u'[') && line.endsWith(u']')) {
            // [Open "a b.eml" x y] splits into four items: the verb, the file and two words that
            // are joined again as the options "x y".
            const QStringList items = SplitCommaText(line.mid(1, line.size() - 2));
            if (items.isEmpty())
                continue;
            if (!DispatchCommand(items[0], items.value(1), items.mid(2).join(u' ')))
                kept << line;
        } else {
            kept << line;
        }
    }
    // The lines left over are handed on together and in their order, after the others have been
    // dispatched.
    if (OnExecuteMacro && !kept.isEmpty()) {
        try {
            OnExecuteMacro(kept);
        } catch (const std::exception &e) {
            qCWarning(zvLogShell) << "macro handler failed:" << e.what();
        }
    }
}

QString OpenFileMacro(const QString &fileName)
{
    // Made absolute here because the copy that receives the request may run in a different working
    // folder.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    if (path.contains(u'\n') || path.contains(u'\r'))
        return QString();
    // Inner quotes are doubled for SplitCommaText, which ExecuteMacro uses to read the line back.
    return QStringLiteral("[Open \"%1\"]").arg(QString(path).replace(u'"', QStringLiteral("\"\"")));
}

QStringList OpenFileMacros(const QStringList &arguments)
{
    QStringList out;
    TShellCommandInterface collect;
    // Reuses the command line parser with only the open event set, so switches and other verbs
    // yield nothing here.
    collect.OnCmdOpenFile = [&out](const QString &fileName, const QString &) {
        if (!QFileInfo(fileName).isFile())
            return;
        const QString line = OpenFileMacro(fileName);
        if (!line.isEmpty())
            out.prepend(line); // the arguments are read last first
    };
    collect.ProcessCommandLine(arguments);
    return out;
}

void RegisterExtension(TShellCommandInterface &shellInterface, const QString &ext, const QString &description)
{
    // For ".eml" the name becomes "eml.File". Owns stays true by default and the list is replaced
    // by this one item, which together lead RegisterAssociations into its branch for a single
    // owned type. The override is forced, so no question is asked.
    TFileAssociation a;
    const QString bare = ext.mid(1);
    a.Name = bare + QStringLiteral(".File");
    a.Description = description;
    a.Extensions = QStringList{bare};
    a.SetOpenCommand(QString());
    shellInterface.FileAssociations = QStringList{a.GetAsText()};
    shellInterface.RegisterAssociations(true);
}
