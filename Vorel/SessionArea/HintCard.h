#pragma once

#include "Core/Hint.h"

#include <QFrame>
#include <QStringList>

#include <functional>
#include <vector>

class QPushButton;

namespace vorel {

// A one-time tip: a title and rows of key caps with a text, and "Got it",
// which stores the tip's dismissal for good and then tells the owner, who
// decides whether the card is on screen.
class HintCard : public QFrame {
    Q_OBJECT

public:
    struct Row {
        QStringList keys;
        QString text;
    };

    HintCard(Hint hint, const QString& title, const std::vector<Row>& rows, std::function<void()> onClose,
             QWidget* parent = nullptr);

    QPushButton* gotItButton() const { return m_gotIt; }
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Hint m_hint;
    std::function<void()> m_onClose;
    QPushButton* m_gotIt;
};

} // namespace vorel
