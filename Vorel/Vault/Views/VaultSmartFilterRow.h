#pragma once

#include <QColor>
#include <QFrame>

#include <functional>

class QLabel;

namespace vorel {

// One of the vault sidebar's filters: a tinted symbol, the title and a
// count; highlighted while its scope is the current one. A click anywhere on
// it runs its action.
class VaultSmartFilterRow : public QFrame {
    Q_OBJECT

public:
    VaultSmartFilterRow(const QString& symbol, const QColor& tint, const QString& title, qsizetype count,
                        bool current, std::function<void()> onClick, QWidget* parent = nullptr);

    QString title() const;
    qsizetype count() const { return m_count; }
    bool isCurrent() const { return m_current; }
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    qsizetype m_count = 0;
    bool m_current = false;
    std::function<void()> m_onClick;
};

} // namespace vorel
