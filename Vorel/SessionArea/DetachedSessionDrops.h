#pragma once

#include <QHash>
#include <QObject>
#include <QRectF>
#include <QUuid>

#include <functional>
#include <optional>

class QMimeData;

namespace vorel {

class AppState;

// Lets the main window take a torn-off session back when its window's chip is
// dropped on it: on the row of tabs (where it lands decides its place), on the
// tab content and on the welcome view (it goes back to its old place). Only
// the text of a torn-off session's id is taken; anything else is refused.
// Nothing highlights while a drag passes over.
class DetachedSessionDrops : public QObject {
    Q_OBJECT

public:
    explicit DetachedSessionDrops(AppState& state, QObject* parent = nullptr);

    // Docks at the session's old place; `accepts` says when the target takes
    // drops at all (null: always).
    void addTarget(QWidget* target, std::function<bool()> accepts = {});
    // Docks before the tab under the drop point, else last.
    void addStripTarget(QWidget* row, std::function<QHash<QUuid, QRectF>()> tabFrames);

    std::optional<QUuid> detachedSessionId(const QMimeData* data) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Target {
        std::function<bool()> accepts;
        std::function<QHash<QUuid, QRectF>()> tabFrames; // the strip only
    };

    AppState& m_state;
    QHash<QObject*, Target> m_targets;
};

} // namespace vorel
