#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class QMimeData;

namespace vorel {

class SecretClipboard;

// A read-only box that shows a secret in a monospaced font. Selecting in it
// never puts the secret in the X11 primary selection (which other programs
// read without asking, and which nothing clears), and copying from it, by
// keys or its menu, is a timed copy that leaves the clipboard 30 seconds
// later. Dragging out of it carries nothing.
class SecretTextBox : public QPlainTextEdit {
    Q_OBJECT

public:
    // The clipboard outlives the box.
    SecretTextBox(const QString& secret, SecretClipboard& clipboard, QWidget* parent = nullptr);

    // The selection, or the whole text without one, as a timed copy.
    void copySecret();
    // The whole secret, as a timed copy.
    void copyAll();

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<SecretClipboard> m_clipboard;
};

} // namespace vorel
