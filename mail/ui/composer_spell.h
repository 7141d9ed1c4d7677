#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The composer's spell checker: Hunspell with Debian's Polish dictionary
// (hunspell-pl). Words travel in the dictionary's own charset.
class TComposerSpeller
{
public:
    // Opens "<folder>/pl_PL.aff" and ".dic"; IsOpen() tells whether it did.
    explicit TComposerSpeller(const QString &dictionaryFolder = QStringLiteral("/usr/share/hunspell"),
                              const QString &language = QStringLiteral("pl_PL"));
    ~TComposerSpeller();
    TComposerSpeller(const TComposerSpeller &) = delete;
    TComposerSpeller &operator=(const TComposerSpeller &) = delete;

    bool IsOpen() const { return FHandle != nullptr; }
    // A word the dictionary cannot even hold in its charset is wrong.
    bool Check(const QString &word) const;
    QStringList Suggest(const QString &word) const;

    // The words of a text with their positions, in order.
    struct Word
    {
        qsizetype Start;
        QString Text;
    };
    static std::vector<Word> SplitWords(const QString &text);
    // The first wrong word at or after `from`; Start -1 when none.
    Word FindWrong(const QString &text, qsizetype from) const;

private:
    QByteArray encode(const QString &word, bool *ok) const;
    void *FHandle = nullptr;
    QString FEncoding;
};
