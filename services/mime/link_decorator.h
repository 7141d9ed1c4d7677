#pragma once

#include <QRegularExpression>
#include <QString>

// Turns the web and e-mail addresses in a line of (already entity-encoded)
// text into HTML links. A text without an address comes back unchanged.

// Components of the visible link text of DecorateUrls.
enum TUrlPart : int {
    upScheme = 1,
    upHost = 2,
    upPort = 4,
    upPath = 8,
    upFragment = 16,
    upQuery = 32,
};

// The composer's choice: host, path, query and fragment.
constexpr int kComposerUrlFlags = upHost | upPath | upQuery | upFragment;

const QRegularExpression &WebAddressExpression();
const QRegularExpression &MailAddressExpression();

QString DecorateUrls(const QString &text, int flags);
QString DecorateMailAddresses(const QString &text);
