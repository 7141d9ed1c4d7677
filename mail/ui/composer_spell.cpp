/*
 * Checks words against a Hunspell dictionary pair and offers replacements. The constructor opens
 * the .aff and .dic files and reads the dictionary's encoding; Check and Suggest put a word into
 * that encoding first, and Suggest turns the answers back into QString. FindWrong cuts the text
 * with SplitWords and returns the first piece Check refuses. With no dictionary open, Check
 * accepts every word, so FindWrong reports none.
 */
#include "mail/ui/composer_spell.h"

#include "foundation/charset.h"
#include "mail/ui/logging.h"

#include <QFileInfo>

#include <hunspell.h>

namespace {

Hunhandle *handle(void *h) { return static_cast<Hunhandle *>(h); }

} // namespace

TComposerSpeller::TComposerSpeller(const QString &dictionaryFolder, const QString &language)
{
    const QString aff = dictionaryFolder + u'/' + language + QStringLiteral(".aff");
    const QString dic = dictionaryFolder + u'/' + language + QStringLiteral(".dic");
    // Hunspell_create hands back a handle even when the files are missing, so this test is what
    // keeps FHandle null and IsOpen() false.
    if (!QFileInfo::exists(aff) || !QFileInfo::exists(dic)) {
        qCWarning(zvLogMailUi) << "No spelling dictionary at" << aff;
        return;
    }
    FHandle = Hunspell_create(aff.toLocal8Bit().constData(), dic.toLocal8Bit().constData());
    if (FHandle)
        FEncoding = QString::fromLatin1(Hunspell_get_dic_encoding(handle(FHandle)));
}

TComposerSpeller::~TComposerSpeller()
{
    if (FHandle)
        Hunspell_destroy(handle(FHandle));
}

QByteArray TComposerSpeller::encode(const QString &word, bool *ok) const
{
    if (FEncoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0) {
        *ok = true;
        return word.toUtf8();
    }
    return zv::encodeCharset(FEncoding, word, ok);
}

bool TComposerSpeller::Check(const QString &word) const
{
    if (!FHandle)
        return true;
    bool ok = true;
    const QByteArray bytes = encode(word, &ok);
    return ok && Hunspell_spell(handle(FHandle), bytes.constData()) != 0;
}

QStringList TComposerSpeller::Suggest(const QString &word) const
{
    QStringList out;
    bool ok = true;
    const QByteArray bytes = encode(word, &ok);
    if (!FHandle || !ok)
        return out;
    char **list = nullptr;
    const int n = Hunspell_suggest(handle(FHandle), &list, bytes.constData());
    for (int i = 0; i < n; ++i)
        out << zv::decodeCharset(FEncoding, QByteArray(list[i]));
    // The list and its strings belong to Hunspell and go back to it once they are copied.
    Hunspell_free_list(handle(FHandle), &list, n);
    return out;
}

std::vector<TComposerSpeller::Word> TComposerSpeller::SplitWords(const QString &text)
{
    std::vector<Word> words;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && !text.at(i).isLetter())
            ++i;
        const qsizetype start = i;
        // A hyphen counts only between letters: "a-b 3c" gives "a-b" at 0 and "c" at 5.
        while (i < text.size() && (text.at(i).isLetter() ||
                                   (text.at(i) == u'-' && i + 1 < text.size() && text.at(i + 1).isLetter())))
            ++i;
        if (i > start)
            words.push_back({start, text.mid(start, i - start)});
    }
    return words;
}

TComposerSpeller::Word TComposerSpeller::FindWrong(const QString &text, qsizetype from) const
{
    // A word that starts before `from` is passed over even when it reaches beyond it.
    for (const Word &w : SplitWords(text))
        if (w.Start >= from && !Check(w.Text))
            return w;
    return {-1, QString()};
}
