#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace vorel {

// Follows what the user types at a shell prompt, so each line entered can be
// recorded and the line being typed offered completions. Escape sequences
// (cursor and function keys, the markers around a paste) are not text;
// Ctrl-C and Ctrl-U drop the line, backspace removes a byte.
class InputLineTracker {
public:
    // Feeds typed bytes; `lineEntered` gets each line ended by Enter. Keys
    // typed into a full-screen program (an editor, a pager) are not
    // commands: nothing of them is kept.
    void feed(QByteArrayView bytes, bool fullScreen, const std::function<void(const QString& line)>& lineEntered);

    QString currentLine() const { return QString::fromUtf8(line_); }
    void setLine(const QString& line) { line_ = line.toUtf8(); }
    void clear() { line_.clear(); }

private:
    // Where typed input stands within an escape sequence.
    enum class Escape { none, escape, csi, ss3 };
    static Escape nextEscape(Escape state, unsigned char byte);

    QByteArray line_;
    Escape escape_ = Escape::none;
};

} // namespace vorel
