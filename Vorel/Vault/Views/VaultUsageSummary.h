#pragma once

#include "Core/SSHConnection.h"
#include "Vault/VaultItem.h"

#include <QFrame>
#include <QList>

#include <functional>

class QLabel;

namespace vorel {

// One chip of the usage summary: a tinted symbol, a count and a label; a
// click anywhere on it runs its action, when it has one.
class VaultUsageChip : public QFrame {
    Q_OBJECT

public:
    VaultUsageChip(const QString& symbol, const QColor& tint, const QString& label, std::function<void()> onClick,
                   QWidget* parent = nullptr);

    void setCount(qsizetype count);
    qsizetype count() const { return m_countValue; }
    QString label() const;
    // What a click does; nothing for a chip without an action.
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_count = nullptr;
    QLabel* m_label = nullptr;
    qsizetype m_countValue = 0;
    std::function<void()> m_onClick;
};

// The vault browser's row of usage chips over the whole vault: entries in
// use by a connection (always), entries needing rotation and entries never
// used (each only when there is at least one).
class VaultUsageSummary : public QWidget {
    Q_OBJECT

public:
    VaultUsageSummary(std::function<void()> showNeedsRotation, std::function<void()> showUnused,
                      QWidget* parent = nullptr);

    void refresh(const QList<VaultItem>& items, const QList<SSHConnection>& connections);

    VaultUsageChip* inUseChip() const { return m_inUse; }
    VaultUsageChip* rotationChip() const { return m_rotation; }
    VaultUsageChip* neverUsedChip() const { return m_neverUsed; }

private:
    VaultUsageChip* m_inUse = nullptr;
    VaultUsageChip* m_rotation = nullptr;
    VaultUsageChip* m_neverUsed = nullptr;
};

} // namespace vorel
