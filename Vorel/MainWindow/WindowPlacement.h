#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QWidget;

namespace vorel {

// Where a window sat and how big it was when the user last left it, kept in
// the user defaults so it comes back the same at the next start. The
// platform's own window restoration does this elsewhere; X leaves it to the
// application.
struct WindowPlacement {
    QRect frame;        // the window's normal (not maximised) geometry
    bool maximised = false;

    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;

    // The placement of a shown window, now.
    static WindowPlacement of(const QWidget& window);
    // Puts the window there (before it is shown).
    void applyTo(QWidget& window) const;

    // The stored placement under key; none when absent or malformed.
    static std::optional<WindowPlacement> load(const QString& key);
    void save(const QString& key) const;

    // This placement moved and shrunk so the window is whole on one of the
    // screens present (their available areas): on the screen it overlaps
    // most, else the first. Never smaller than minimum, nor larger than
    // that screen. None when there is no screen.
    std::optional<WindowPlacement> clampedTo(const QList<QRect>& screens, QSize minimum) const;
};

// Keeps a window's placement between runs: puts the window where the stored
// placement says (fitted to the screens present) at once, and stores the
// window's own when it closes or the application quits.
class KeptPlacement : public QObject {
public:
    KeptPlacement(QWidget& window, QString key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void store() const;

    QWidget& m_window;
    QString m_key;
};

} // namespace vorel
