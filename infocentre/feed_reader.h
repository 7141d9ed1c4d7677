#pragma once

#include "foundation/settings.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class THTTPThread;

// One news channel as the user chose it.
struct TRDFLocation
{
    QString Name;    // the channel name shown on the page
    QString URL;     // the feed address
    QString FavIcon; // small picture before the name; empty for none
};

class TRDF;
// Lets the owner hide an item by setting Read to false.
using TReadInfoEvent =
    std::function<void(TRDF &Sender, const QString &Title, const QString &URL, bool &Read)>;

// One RSS 0.9x/1.0/2.0 or Atom channel: fetched in the background, kept as
// the raw bytes of the reply and turned into an HTML fragment for the
// summary page. The XML is decoded by the parser from its own declaration,
// so titles and descriptions are Unicode once parsed and are never
// converted again. Everything taken from the feed is escaped (titles),
// sanitised (descriptions) or limited to http/https (links, pictures).
class TRDF : public QObject
{
    Q_OBJECT

public:
    explicit TRDF(QObject *parent = nullptr);
    ~TRDF() override;

    int DescrSize = 0;
    bool Expand = true;
    bool Images = false;
    bool IncludeDescription = true;
    TRDFLocation Location;
    int MaxCount = 10;
    bool UseLayer = false;
    TZvProxySettings Proxy;
    TReadInfoEvent OnReadInfo;
    // The fetch ended, whether or not it succeeded.
    std::function<void(TRDF &Sender)> OnRetrieve;

    // The encoding named in the XML declaration, lower case.
    const QString &Encoding() const { return FEncoding; }
    const QString &HTML() const { return FHTML; }
    bool Valid() const { return FValid; }
    const QByteArray &XML() const { return FXML; }
    bool Busy() const { return !FThread.isNull(); }

    // Starts a GET of Location.URL; nothing while a fetch runs.
    void Retrieve();
    // Builds HTML from XML and sets Valid; a document that does not parse
    // leaves HTML as it was.
    void Parse();
    // Reads the file into XML and parses it; raises EZarvoError when the file
    // cannot be read.
    void LoadFromFile(const QString &fileName);
    // Writes XML to the file; raises EZarvoError when it cannot be written.
    void SaveToFile(const QString &fileName) const;
    // Puts the feed text in place as a fetch would (for loads from memory).
    void SetXML(const QByteArray &xml);

private:
    void RetrieveDone();

    QString FEncoding;
    QString FHTML;
    bool FValid = false;
    QByteArray FXML;
    QPointer<THTTPThread> FThread;
};

// The channels of the summary page, fetched together.
class TRDFList : public QObject
{
    Q_OBJECT

public:
    explicit TRDFList(QObject *parent = nullptr);
    ~TRDFList() override;

    // True from RetrieveAll until the last channel ended.
    bool Busy() const { return FBusy; }
    std::function<void(TRDFList &Sender)> OnRetrieve;

    TRDF &Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TRDF &Items(int index) const { return *FItems.at(static_cast<size_t>(index)); }
    void Clear();

    // Parses every channel again from its stored XML.
    void ParseAll();
    // Fetches every channel; OnRetrieve fires once the last one ended.
    void RetrieveAll();

private:
    void FeedDone();

    std::vector<std::unique_ptr<TRDF>> FItems;
    bool FBusy = false;
    int FDone = 0;
};
