#pragma once

#include "services/html/page_policy.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The ground the program's browser controls stand on: one private profile
// (nothing kept on disk), our URL schemes and the per-page rules that decide
// what a document may load.
//
//   zvdoc://p<N>/<n>    the document the page was given, from memory
//   zvfile://p<N>/path  a file picture, served only from the page's allowed folders
//   cid:<id>            a MIME part of the message, through the page's resolver
//
// Documents are rewritten on the way in so that "file://" addresses become
// zvfile://p<N> (and back on the way out): a file picture of the program
// reaches the screen, while a message cannot make the engine read any file
// outside the folders the program named. No request leaves the machine
// unless the page allows remote pictures, and then only for pictures, style
// sheets, fonts and media; page scripts never run.
namespace zv::browser {

inline const QByteArray kDocScheme = QByteArrayLiteral("zvdoc");
inline const QByteArray kFileScheme = QByteArrayLiteral("zvfile");
inline const QByteArray kCidScheme = QByteArrayLiteral("cid");

// Sets the engine's switches and what the engine needs of the application
// object; must run before that object exists (done by a static initialiser
// of this library as well). The schemes are registered by the engine module
// when it loads, before the engine itself starts.
void PrepareEngine();
// The engine's switches, added to those the environment gives
// (QTWEBENGINE_CHROMIUM_FLAGS): `flags` with "--renderer-process-limit=1"
// (every page shows our own documents with scripts off, so one renderer
// serves them all and a new control needs no process of its own) and
// "--no-unsandboxed-zygote"; with "--no-sandbox" when `noSandbox` (as root
// the engine refuses to start its sandbox and would end the program, and
// QTWEBENGINE_DISABLE_SANDBOX turns it off), and then, or when the flags
// already turn the sandbox off, with "--no-zygote".
QByteArray EngineFlags(const QByteArray &flags, bool noSandbox);
// What the user is told once when the engine runs without its sandbox
// because the program runs as root; empty when `root` is false or the
// sandbox was turned off on purpose (QTWEBENGINE_DISABLE_SANDBOX).
QString SandboxNotice(bool root, bool sandboxTurnedOff);
// The notice for this process.
QString SandboxNotice();

// Whether the views draw through OpenGL: on a platform that composes its
// windows so (X11, Wayland, EGLFS) with OpenGL done by the graphics card. A
// window holding such a view is composed with OpenGL and must be made so
// before it shows. Otherwise (a software rasterizer, the offscreen platform)
// the engine's pictures are drawn as any widget's, and the window stays as
// it is: composing it with OpenGL would cost its start-up and memory for
// nothing. Decided once, when the application object exists.
bool ViewsUseOpenGl();

// Starts the engine ahead of the first control: a hidden page of our own
// keeps the renderer running, so a viewer made later shows its first
// document without waiting for the engine. Does nothing the second time.
void StartEngine();
// Starts the engine if need be and waits until its page is up; false after
// `timeoutMs`.
bool WaitForEngine(int timeoutMs);

// Text as a quoted script string literal (quotes, backslashes, control and
// line-separator characters escaped), for the scripts the controls run.
QString jsString(const QString &text);

// Registers a page's policy under its host; the page removes it when it goes.
std::shared_ptr<PagePolicy> NewPagePolicy();
void ReleasePagePolicy(int id);

// "file://" addresses of a document turned into the page's zvfile:// ones,
// and back.
QString ToPageUrls(const QString &html, const PagePolicy &policy);
QString FromPageUrls(const QString &html, const PagePolicy &policy);

} // namespace zv::browser
