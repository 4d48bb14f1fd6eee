#pragma once

#include "MainWindow/Hint.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;

namespace vorel {

// A one-time tip: a title, rows of key caps with a text, and "Got it". Only
// "Got it" (or Return while the card has the keys) stores the dismissal;
// then the owner's onClose hides the card. The card keeps no state: its
// owner decides when it is on screen, by Hints::dismissed and its own rule.
class HintCard : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QStringList keys;
        QString text;
    };

    HintCard(Hint hint, const QString& title, const QList<Row>& rows, std::function<void()> onClose,
        QWidget* parent = nullptr);

    Hint hint() const { return m_hint; }
    QPushButton* gotItButton() const { return m_gotIt; }
    // Stores the dismissal, then calls onClose.
    void dismiss();

    static constexpr int cardWidth = 380;
    static constexpr int keyColumnWidth = 84;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Hint m_hint;
    std::function<void()> m_onClose;
    QPushButton* m_gotIt = nullptr;
};

} // namespace vorel
