/*
 * Holds the one loaded PGP plug-in of the process and passes message text to it and back. Loading
 * resolves the entry points into a shared record, and the decode, encode and sign calls read that
 * record each time. The lines travel as one UTF-8 buffer that the plug-in may replace through a
 * callback, after which they are split again. A call made with nothing loaded returns 0 before any
 * conversion.
 */
#include "mail/core/pgp_bridge.h"

#include "foundation/identity_list.h"
#include "foundation/program_ini.h"
#include "mail/core/logging.h"

#include <QFileInfo>
#include <QLibrary>

#include <memory>

namespace {

// The function pointers point into the loaded library, so they may be used only while Library
// stays loaded.
struct PgpModule
{
    std::unique_ptr<QLibrary> Library;
    TPGPInit Init = nullptr;
    TPGPDecode Decode = nullptr;
    TPGPEncode Encode = nullptr;
    TPGPSign Sign = nullptr;
    bool Available = false;
};

PgpModule &module()
{
    static PgpModule m;
    return m;
}

// The plug-in's replacement of the text lands in the QByteArray behind Owner.
void setText(ZvPgpText *text, const char *data, unsigned long size)
{
    // The copy is taken before the old buffer goes, so the plug-in may free its own memory once
    // Set returns. Data and Size are renewed because the assignment can leave the old pointer
    // dangling.
    auto *bytes = static_cast<QByteArray *>(text->Owner);
    *bytes = QByteArray(data, static_cast<qsizetype>(size));
    text->Data = bytes->constData();
    text->Size = static_cast<unsigned long>(bytes->size());
}

// Whether the lines change depends on the bytes, not on the result. An untouched text keeps its
// list as it was; "a\nb\n" from the plug-in comes back as three lines, the last one empty.
template <typename Call> int handOver(QStringList &lines, Call call)
{
    QByteArray bytes = lines.join(u'\n').toUtf8();
    const QByteArray before = bytes;
    ZvPgpText text{bytes.constData(), static_cast<unsigned long>(bytes.size()), &bytes, setText};
    const int result = call(&text);
    if (bytes != before)
        lines = QString::fromUtf8(bytes).split(u'\n');
    return result;
}

} // namespace

QString PGPLibraryPath()
{
    if (IsPortableInstallation()) {
        const QString named = ReadProgramIniString(QStringLiteral("Internal"), QStringLiteral("PGPLibrary"));
        return named.isEmpty() || !QFileInfo(named).isAbsolute() ? QString() : named;
    }
    return GetProgramFolder() + QStringLiteral("plugins/pgp.so");
}

void UnloadPGPModule()
{
    // The unload is explicit because destroying a QLibrary does not unload it. Resetting the
    // record afterwards drops the pointers into the library.
    PgpModule &m = module();
    if (m.Library)
        m.Library->unload();
    m = PgpModule();
}

void LoadPGPModule(const QString &absolutePath)
{
    // Comes before the path check, so a call with an unusable path still leaves no plug-in loaded.
    UnloadPGPModule();
    // Only an absolute path: never the loader's search of other folders.
    if (absolutePath.isEmpty() || !QFileInfo(absolutePath).isAbsolute() || !QFileInfo(absolutePath).isFile())
        return;
    PgpModule &m = module();
    m.Library = std::make_unique<QLibrary>(absolutePath);
    if (!m.Library->load()) {
        qCWarning(zvLogMail) << "PGP plug-in not loaded:" << m.Library->errorString();
        m.Library.reset();
        return;
    }
    m.Init = reinterpret_cast<TPGPInit>(m.Library->resolve("PGPInit"));
    m.Decode = reinterpret_cast<TPGPDecode>(m.Library->resolve("PGPDecode"));
    m.Encode = reinterpret_cast<TPGPEncode>(m.Library->resolve("PGPEncode"));
    m.Sign = reinterpret_cast<TPGPSign>(m.Library->resolve("PGPSign"));
    if (!m.Decode || !m.Encode || !m.Sign) {
        qCWarning(zvLogMail) << "PGP plug-in lacks an entry point:" << absolutePath;
        UnloadPGPModule();
        return;
    }
    // PGPInit is optional: without it the module stays loaded but not available. Only the low byte
    // counts, so 0x100 means no and 0x101 means yes.
    m.Available = m.Init && (m.Init() & 0xFF) != 0;
}

bool PGPAvailable() { return module().Available; }

bool PGPModuleLoaded() { return module().Library != nullptr; }

int DecodePGPText(QStringList &lines)
{
    const PgpModule &m = module();
    if (!m.Library || !m.Decode)
        return 0;
    return handOver(lines, [&m](ZvPgpText *t) { return m.Decode(t); });
}

int EncodePGPText(QStringList &lines, bool sign, const QString &recipients, const QString &sender)
{
    const PgpModule &m = module();
    if (!m.Library || !m.Encode)
        return 0;
    // Named variables keep the UTF-8 bytes alive until the plug-in returns.
    const QByteArray keys = recipients.toUtf8(), from = sender.toUtf8();
    return handOver(
        lines, [&](ZvPgpText *t) { return m.Encode(t, sign ? 1 : 0, keys.constData(), from.constData()); });
}

int SignPGPText(QStringList &lines, const QString &sender)
{
    const PgpModule &m = module();
    if (!m.Library || !m.Sign)
        return 0;
    const QByteArray from = sender.toUtf8();
    return handOver(lines, [&](ZvPgpText *t) { return m.Sign(t, from.constData()); });
}
