#pragma once

#include <QString>

// What a link of the summary page asks for. Only a link whose scheme is
// exactly "zarvo:" is a command of the program; any other address is a web
// link, even when "zarvo:" occurs later in its text.
struct TSummaryLink
{
    enum Kind {
        None,        // nothing to do (an incomplete command, about:blank, a local file)
        Weather,     // the settings on the weather page
        Info,        // the settings on the news page
        Mail,        // the mail section, on folder Id when HasId
        NewMessage,  // a new, empty message
        Calendar,    // the calendar section
        Task,        // task Id
        Appointment, // appointment Id
        Anniversary, // anniversary Id
        Web,         // Url outside the program
    };
    Kind Type = None;
    qint64 Id = 0;
    bool HasId = false;
    QString Url;
};

// A trailing "/" is dropped; an id that is not a whole number makes the
// command do nothing.
TSummaryLink ParseSummaryLink(const QString &link);
