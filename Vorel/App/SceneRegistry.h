#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace vorel {

// The kinds of window the application declares, in declaration order.
enum class SceneKind {
    mainWindow, // the main window; no identifier
    shortcuts,  // "shortcuts": the single window "Keyboard Shortcuts"
    sftp,       // "sftp": one file-manager window per saved connection
    session,    // "session": one detached-session window per session id
    settings,   // the settings window; no identifier
};

struct Scene {
    SceneKind kind;
    QString identifier;   // empty for the main window and the settings window
    bool keyedByValue;    // one window per value opened with
};

// Opens the application's windows by scene and value, bringing an open window
// forward rather than opening a second one for the same scene and value.
// Owns the windows it opened; each is deleted when it closes.
class SceneRegistry : public QObject {
    Q_OBJECT

public:
    // Builds a scene's window for a value (invalid when the scene was opened
    // without one); returns a window without a parent.
    using WindowFactory = std::function<std::unique_ptr<QWidget>(const QVariant& value)>;

    explicit SceneRegistry(QObject* parent = nullptr);
    ~SceneRegistry() override;

    // The five scenes, in declaration order.
    static const QList<Scene>& scenes();
    // The scene with that identifier, if any.
    static const Scene* scene(const QString& identifier);

    // Replaces the window a scene opens; until then a scene opens an empty window.
    void setFactory(SceneKind kind, WindowFactory factory);

    QWidget* open(SceneKind kind, const QVariant& value = {});
    // Opens a scene by its identifier; null when no scene has it.
    QWidget* openWindow(const QString& identifier, const QVariant& value = {});
    // The open window of a scene for a value, or null.
    QWidget* window(SceneKind kind, const QVariant& value = {}) const;

private:
    struct OpenWindow {
        SceneKind kind;
        QVariant value;
        QPointer<QWidget> widget;
    };
    std::unique_ptr<QWidget> build(SceneKind kind, const QVariant& value) const;

    std::map<SceneKind, WindowFactory> m_factories;
    QList<OpenWindow> m_open;
};

} // namespace vorel
