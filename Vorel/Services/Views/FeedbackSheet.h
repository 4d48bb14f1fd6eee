#pragma once

#include "Services/FeedbackKind.h"

#include <QDialog>
#include <QUrl>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace vorel {

// The sheet in which the user writes, previews and sends a report. Nothing
// leaves before Send; the preview shows the exact body.
class FeedbackSheet : public QDialog {
    Q_OBJECT

public:
    FeedbackSheet(FeedbackKind kind, const QString& prefill, QWidget* parent = nullptr, const QUrl& endpoint = QUrl());

    FeedbackKind kind() const { return m_kind; }
    // The trimmed text; a crash report opens with its fixed sentence.
    QString composedMessage() const;
    QString payloadPreview() const;
    void submit();

    bool sending() const { return m_sending; }
    bool failed() const { return m_failed; }
    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* sendButton() const { return m_send; }

private:
    void refresh();

    FeedbackKind m_kind;
    QUrl m_endpoint;
    bool m_sending = false;
    bool m_failed = false;
    QPlainTextEdit* m_editor = nullptr;
    QToolButton* m_showPayload = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    QLabel* m_previewNote = nullptr;
    QLabel* m_failure = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_send = nullptr;
};

} // namespace vorel
