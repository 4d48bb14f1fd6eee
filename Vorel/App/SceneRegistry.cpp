/*
 * Keeps at most one open window for each scene, or for each scene and value where the scene is
 * keyed by value. open() searches m_open through window() and calls build() only on a miss, then
 * records the new window before showing it. The window's destroyed signal takes its record out
 * again, so the next open() builds a fresh one.
 */
#include "App/SceneRegistry.h"

namespace vorel {

namespace {
bool sameValue(const Scene& scene, const QVariant& a, const QVariant& b)
{
    // A scene not keyed by value ignores the value, so opening it with a different one finds the
    // window already there.
    return !scene.keyedByValue || a == b;
}

const Scene& sceneOf(SceneKind kind)
{
    for (const Scene& scene : SceneRegistry::scenes())
        if (scene.kind == kind) return scene;
    Q_UNREACHABLE();
}
} // namespace

SceneRegistry::SceneRegistry(QObject* parent) : QObject(parent) {}

SceneRegistry::~SceneRegistry()
{
    // Each delete fires destroyed, whose handler edits m_open. Emptying the member first keeps
    // that handler away from the list being walked.
    const QList<OpenWindow> open = std::exchange(m_open, {});
    for (const OpenWindow& window : open) delete window.widget.data();
}

const QList<Scene>& SceneRegistry::scenes()
{
    static const QList<Scene> list{
        {SceneKind::mainWindow, QString(), false},
        {SceneKind::shortcuts, QStringLiteral("shortcuts"), false},
        {SceneKind::sftp, QStringLiteral("sftp"), true},
        {SceneKind::session, QStringLiteral("session"), true},
        {SceneKind::settings, QString(), false},
    };
    return list;
}

const Scene* SceneRegistry::scene(const QString& identifier)
{
    // The main window and the settings window have no identifier, so a blank lookup must not match
    // the first of them.
    if (identifier.isEmpty()) return nullptr;
    for (const Scene& scene : scenes())
        if (scene.identifier == identifier) return &scene;
    return nullptr;
}

void SceneRegistry::setFactory(SceneKind kind, WindowFactory factory)
{
    m_factories[kind] = std::move(factory);
}

std::unique_ptr<QWidget> SceneRegistry::build(SceneKind kind, const QVariant& value) const
{
    if (const auto it = m_factories.find(kind); it != m_factories.end() && it->second) {
        // A factory may return null, as for a value it doesn't know. The empty window below then
        // takes its place, so open() has a widget to show.
        if (auto widget = it->second(value)) return widget;
    }
    auto empty = std::make_unique<QWidget>();
    if (kind == SceneKind::shortcuts) empty->setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    return empty;
}

QWidget* SceneRegistry::open(SceneKind kind, const QVariant& value)
{
    QWidget* widget = window(kind, value);
    if (!widget) {
        widget = build(kind, value).release();
        widget->setAttribute(Qt::WA_DeleteOnClose);
        m_open.append({kind, value, widget});
        connect(widget, &QObject::destroyed, this, [this, widget] {
            // By the time destroyed arrives the QPointer has been cleared, so a null entry counts
            // as a match too.
            m_open.removeIf([widget](const OpenWindow& open) { return open.widget.isNull() || open.widget == widget; });
        });
    }
    if (widget->isMinimized()) widget->showNormal();
    widget->show();
    widget->raise();
    widget->activateWindow();
    return widget;
}

QWidget* SceneRegistry::openWindow(const QString& identifier, const QVariant& value)
{
    const Scene* found = scene(identifier);
    return found ? open(found->kind, value) : nullptr;
}

QWidget* SceneRegistry::window(SceneKind kind, const QVariant& value) const
{
    const Scene& scene = sceneOf(kind);
    for (const OpenWindow& open : m_open)
        if (open.kind == kind && open.widget && sameValue(scene, open.value, value)) return open.widget;
    return nullptr;
}

} // namespace vorel
