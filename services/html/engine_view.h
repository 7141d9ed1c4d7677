#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QPoint;
class QPrinter;
class QWidget;

// The browser engine as the controls see it. The engine itself lives in a
// module of its own (libzv_browser_engine.so beside the program's libraries),
// loaded when the first control or the engine's early start needs it: the
// program starts without mapping and relocating the engine's libraries, which
// are most of its size.
namespace zv::browser {

class PagePolicy;

// What a control hears from its engine view.
class ViewEvents
{
public:
    // A navigation away from the page's own document; true lets it happen.
    virtual bool NavigationRequested(const QUrl &url) = 0;
    virtual void LoadFinished(bool ok) = 0;
    virtual void LinkHovered(const QString &url) = 0;
    virtual void SelectionChanged() = 0;
    // A context menu asked for, with the link there and its text (else the
    // selected text); false leaves the event to the parent widgets.
    virtual bool ContextMenu(const QPoint &globalPos, const QUrl &link, const QString &selected) = 0;

protected:
    ~ViewEvents() = default;
};

enum class PageAction {
    Reload, // bypassing the cache
    SelectAll,
    Cut,
    Copy,
    Paste
};

// One page shown in a widget, with its settings made safe for mail (no
// scripts of the page, no plugins, no error pages).
class EngineView
{
public:
    virtual ~EngineView() = default;
    virtual QWidget *Widget() = 0;
    // Where the engine takes mouse and keyboard input (the view itself
    // until the engine made its surface).
    virtual QWidget *InputWidget() = 0;
    virtual void SetUrl(const QUrl &url) = 0;
    // Runs a script in the program's own script world; `done` (may be empty)
    // gets its value.
    virtual void RunScript(const QString &script, std::function<void(const QVariant &)> done) = 0;
    virtual void Trigger(PageAction action) = 0;
    virtual QString SelectedText() const = 0;
    virtual bool HasSelection() const = 0;
    virtual void SetZoomFactor(qreal factor) = 0;
    virtual qreal ZoomFactor() const = 0;
    virtual void PrintToPdf(const QString &fileName, std::function<void(bool ok)> done) = 0;
    // Prints on a printer that must live until `done` is called.
    virtual void Print(QPrinter *printer, std::function<void(bool ok)> done) = 0;
    // The address of the picture under the last context menu (empty when
    // it was not asked for over a picture).
    virtual QUrl ContextMenuPicture() const = 0;
};

// What the engine asks of the program.
class EngineHost
{
public:
    // The policy of a page by its host name ("p<N>"); null when unknown.
    virtual std::shared_ptr<PagePolicy> PolicyOfHost(const QString &host) const = 0;
    // Whether the views draw through OpenGL (ViewsUseOpenGl()).
    virtual bool ViewsUseOpenGl() const = 0;

protected:
    ~EngineHost() = default;
};

class Engine
{
public:
    virtual ~Engine() = default;
    // A view as a child of `parent`, owned by the caller.
    virtual std::unique_ptr<EngineView> NewView(QWidget *parent, ViewEvents &events) = 0;
    // A hidden page of the engine's own that keeps its renderer running.
    virtual void Start() = 0;
    // Whether that page is up; waits at most `timeoutMs` for it.
    virtual bool WaitUntilUp(int timeoutMs) = 0;
};

// The engine, its module loaded on first use. A program whose module is
// missing cannot show any HTML: it ends with a message saying so.
Engine &TheEngine();
// Whether the module has been loaded in this process.
bool EngineLoaded();

} // namespace zv::browser

// The module's one entry point (an unmangled "zv_browser_engine"), called
// once with the program's side.
using ZvBrowserEngineEntry = zv::browser::Engine *(*)(const zv::browser::EngineHost *host);
