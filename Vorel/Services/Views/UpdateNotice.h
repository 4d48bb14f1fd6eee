#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace vorel {

class UpdateFramework;

// The main window's word about updates while automatic updates are off:
// "Vorel 1.4 is available." with Install and Later, and any failure with its
// reason. Hidden until the updater has something to say.
class UpdateNotice : public QFrame {
    Q_OBJECT

public:
    UpdateNotice(UpdateFramework& updater, QWidget* parent = nullptr);

    QLabel* message() const { return m_message; }
    QPushButton* installButton() const { return m_install; }

Q_SIGNALS:
    void shownOrHidden();

private:
    void present(const QString& text, bool offerInstall);

    QLabel* m_message = nullptr;
    QPushButton* m_install = nullptr;
    QPushButton* m_later = nullptr;
};

} // namespace vorel
