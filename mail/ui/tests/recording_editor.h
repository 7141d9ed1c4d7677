/*
 * Copies what a service passes through the composer interface into a plain struct that the test
 * owns. Address lists are stored as text, attachments are appended, and a repeated call for
 * another recorded value replaces it. Reply references, thread headers and related parts are
 * dropped, so a test cannot check them here.
 */
#pragma once

// A composer stand-in that records what a new message was given, for tests of
// the services that fill one.

#include "mail/core/message_opening.h"
#include "services/mime/email_address.h"

#include <QString>
#include <QStringList>

// What a composer was given, in order.
struct RecordedEditor
{
    QString to, cc, bcc, subject;
    QStringList attachments, attachmentTypes;
    QStringList body;
    // Stays -1 until LoadContent is called, unless that call itself passes -1.
    int format = -1;
    bool shown = false;
};

class RecordingEditor : public TMessageEditorSeam
{
public:
    RecordingEditor(RecordedEditor &r, QString folder) : R(r), FFolder(std::move(folder)) {}
    void AddToAddresses(TIdEMailAddressList &list) override { R.to = list.GetAddressText(); }
    void AddCcAddresses(TIdEMailAddressList &list) override { R.cc = list.GetAddressText(); }
    void AddBccAddresses(TIdEMailAddressList &list) override { R.bcc = list.GetAddressText(); }
    void SetReplyReferences(const QString &, const QString &, const QString &) override {}
    void SetThreadHeaders(const QString &, const QString &) override {}
    void SetSubjectText(const QString &subject) override { R.subject = subject; }
    QString WorkFolder() const override { return FFolder; }
    void AddAttachmentFile(const QString &fileName, const QString &type) override
    {
        // Both lists grow together, so the same index gives a file and its type.
        R.attachments << fileName;
        R.attachmentTypes << type;
    }
    void AddRelatedPart(const QString &, const QString &, const QString &) override {}
    void LoadContent(const QString &, const QStringList &body, int format, const QString &) override
    {
        R.body = body;
        R.format = format;
    }
    void Show() override { R.shown = true; }

private:
    // Held by reference: the record must outlive the editor, and stays readable after the editor
    // is destroyed.
    RecordedEditor &R;
    QString FFolder;
};
