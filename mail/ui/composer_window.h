#pragma once

#include "mail/ui/composer_address_book.h"

#include <vector>

class QAction;
class QPlainTextEdit;
class QString;
class QWidget;
class TZvDatabase;
class TZvHTMLEdit;

// What the composer's parts (attachments, decorations) ask of the window
// they work in; the message composer implements it.
class TComposerWindow
{
public:
    virtual ~TComposerWindow() = default;

    // The window: owner of the parts' actions, menus and dialogs.
    virtual QWidget &Window() = 0;
    // The message's work folder, where its files are kept.
    virtual QString WorkFolder() = 0;
    virtual void SetModified(bool value) = 0;
    virtual bool IsHtml() const = 0;
    // "HTML" of the window's format menu.
    virtual QAction *ContentHtmlAction() const = 0;
    virtual TZvHTMLEdit *HtmlEditor() = 0;
    virtual QPlainTextEdit *PlainTextBody() const = 0;
    // The address book's contacts and groups, by search name.
    virtual const std::vector<TComposerAddress> &AddressBook() = 0;
    // Whether the address-book entry has e-mail entries.
    virtual bool HasEMailEntries(int addressId) = 0;
    // The window's own connection to the identity.
    virtual TZvDatabase &Database() = 0;
};
