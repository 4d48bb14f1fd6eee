#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QMimeData;
class QToolButton;

namespace vorel {

class VaultLineLabel;

// One group of the vault sidebar's tree: a chevron (only for a group with
// subgroups), a folder, the group's last level and its entry count, indented
// by depth. It takes dropped text (entry ids from the cards) and asks the
// sidebar for its menu. What it does is the sidebar's: it only reports.
class VaultGroupRow : public QFrame {
    Q_OBJECT

public:
    struct Look {
        QString path;
        int depth = 0;
        qsizetype count = 0;
        bool hasSubgroups = false;
        bool collapsed = false;
        bool current = false;    // the scope is this group
        bool dropTarget = false; // a drag hovers over it
    };
    struct Actions {
        std::function<void()> onClick;
        std::function<void()> onToggle;
        std::function<void(const QPoint& globalPos)> onMenu;
        std::function<void(bool entered)> onDragHover;
        // The dropped texts in order; true when the drop is taken.
        std::function<bool(const QStringList& texts)> onDrop;
    };

    static constexpr int indentPerLevel = 12;

    VaultGroupRow(const Look& look, Actions actions, QWidget* parent = nullptr);

    const Look& look() const { return m_look; }
    void setDropTarget(bool on);
    QString name() const;
    QToolButton* chevron() const { return m_chevron; }
    int indent() const;
    void click();

    // The texts a drop carries: each line of its plain text.
    static QStringList droppedTexts(const QMimeData& data);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    Actions m_actions;
    QToolButton* m_chevron = nullptr;
    VaultLineLabel* m_name = nullptr;
};

} // namespace vorel
