#pragma once

#include <QObject>
#include <QPointer>

class QLineEdit;
class QPlainTextEdit;

namespace vorel {

// Keeps a secret typed or shown in the clear out of the X11 primary
// selection. Qt offers every mouse or keyboard selection of a text field
// there, where any program reads it without asking and nothing clears it.
// When the selection we just offered is part of the guarded field's text,
// the offer is withdrawn at once, before the event loop could answer another
// program's request for it. A line edit is guarded while it shows its text
// (a hidden one offers nothing); a text box always.
class SecretSelectionGuard : public QObject {
    Q_OBJECT

public:
    explicit SecretSelectionGuard(QLineEdit* field);
    explicit SecretSelectionGuard(QPlainTextEdit* field);

private:
    SecretSelectionGuard(QObject* field, QLineEdit* line, QPlainTextEdit* box);
    void selectionChanged();
    QString shownSecret() const;

    QPointer<QLineEdit> m_line;
    QPointer<QPlainTextEdit> m_box;
};

} // namespace vorel
