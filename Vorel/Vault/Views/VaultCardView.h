#pragma once

#include "Core/SSHConnection.h"
#include "Vault/VaultItem.h"
#include "Vault/Views/TOTPBadge.h"

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QMessageBox;
class QToolButton;

namespace vorel {

class AppState;
class ConnectionStore;
class VaultLineLabel;
class VaultSelection;
class VaultStore;

// One entry of the vault browser's list: its kind, name and subtitle, how
// many connections use it, its one-time code, a rotation or age badge and,
// under the pointer, a copy button. Never its secret. A plain click makes it
// the selected entry; Ctrl-click adds it to or takes it out of the browser's
// multiple selection. It drags as the text of its id, for the vault
// sidebar's groups. Everything it changes goes through the vault store.
class VaultCardView : public QFrame {
    Q_OBJECT

public:
    // What shows in the badge slot.
    enum class Badge { none, rotate, age };

    // The stores, the state and the selection outlive the card.
    VaultCardView(VaultStore& vault, AppState& state, ConnectionStore& connections, const VaultItem& item,
                  VaultSelection& selection, std::function<void(const VaultItem&)> onEdit, QWidget* parent = nullptr);
    ~VaultCardView() override;

    const VaultItem& item() const { return m_item; }
    // The entry as the store now has it; the card redraws.
    void setItem(const VaultItem& item);

    bool isSelected() const;
    // What a move acts on: the whole multiple selection when this entry is in
    // it, else this entry alone.
    QSet<QUuid> actionTargets() const;
    bool hovering() const { return m_hovering; }

    // A click as the card handles it, with the modifier keys held.
    void handleClick(Qt::KeyboardModifiers modifiers);
    void copySecret();
    // Types the secret and a line feed into the session selected now, after
    // authentication; nothing when that session has closed or reconnected.
    void typeIntoTerminal();
    void moveToGroup(const QString& path);
    // Opens the confirmation; "Delete" in it deletes the entry.
    QMessageBox* openDeleteConfirmation();
    void confirmDelete();
    // The context menu for the state now. The caller owns it.
    std::unique_ptr<QMenu> contextMenu();

    // The rotation badge when due, else the age text from 180 days on.
    static Badge badge(const VaultItem& item, const QDateTime& now);
    // "6 months old", "3 years old".
    static QString ageText(qint64 days);
    static QString deleteMessage(const QList<SSHConnection>& users);
    // A group as the move submenus list it: three spaces per level of depth
    // before its last level.
    static QString groupTitle(const QString& path, int depth);

    QToolButton* copyButton() const { return m_copy; }
    VaultLineLabel* nameLabel() const { return m_name; }
    VaultLineLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* usageLabel() const { return m_usage; }
    QLabel* badgeLabel() const { return m_badge; }
    TOTPBadge* totpBadge() const { return m_totp; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildLayout();
    void refresh();
    void setHovering(bool hovering);
    void startDrag();
    void tellFailure(const QString& message) const;
    QList<SSHConnection> users() const;
    void fillGroupMenu(QMenu& menu);

    VaultStore& m_vault;
    AppState& m_state;
    ConnectionStore& m_connections;
    VaultItem m_item;
    VaultSelection& m_selection;
    std::function<void(const VaultItem&)> m_onEdit;
    bool m_hovering = false;
    std::optional<QPoint> m_pressAt;
    bool m_dragged = false;

    QLabel* m_symbol = nullptr;
    VaultLineLabel* m_name = nullptr;
    VaultLineLabel* m_subtitle = nullptr;
    QLabel* m_usage = nullptr;
    QPointer<TOTPBadge> m_totp;
    QLabel* m_badge = nullptr;
    QToolButton* m_copy = nullptr;
    QPointer<QMessageBox> m_deleteConfirmation;
};

} // namespace vorel
