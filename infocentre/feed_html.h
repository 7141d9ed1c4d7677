#pragma once

#include <QString>

// Text handling for feed content that ends up in the summary page: feeds are
// outside data, so everything taken from them is escaped, filtered or
// dropped before it becomes markup.
namespace zv::infocentre {

// The bullet of the summary's lists, a small triangle in the page's own
// font: no symbol font can be counted on to be installed.
inline const QString kListBullet = QStringLiteral("&#9658;");

// Character references (&amp; &#233; &#x105; and the common named ones)
// replaced by their characters; unknown references are kept as they stand.
QString DecodeHtmlEntities(const QString &text);

// Text made safe as HTML content or as a double-quoted attribute value.
QString HtmlEscape(const QString &text);

// The link in its encoded form when it is an absolute http or https URL with
// a host; empty otherwise (javascript:, data:, file:, program links).
QString SafeHttpUrl(const QString &text);

// An item description reduced to a small set of formatting tags: scripts,
// styles and embedded objects are dropped with their content, every other
// tag is kept only when allowed and then only with its allowed attributes
// (links and pictures only to http/https), text is re-escaped and every
// opened tag is closed, so the fragment cannot break the page around it.
QString SanitizeFeedHtml(const QString &html);

// The cache file of a channel in `folder`: the channel name with characters
// that could leave the folder or are not allowed in file names replaced by
// '_', plus ".rdf".
QString ChannelCacheFileName(const QString &folder, const QString &channelName);

} // namespace zv::infocentre
