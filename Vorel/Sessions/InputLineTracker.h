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
    struct Line {
        QString text;
        // Cursor keys, completion or another editing key changed the line:
        // the shell shows something other than the keys typed.
        bool edited = false;
    };

    // Feeds typed bytes; `lineEntered` gets each line ended by Enter. Keys
    // typed into a full-screen program (an editor, a pager) are not
    // commands: nothing of them is kept.
    void feed(QByteArrayView bytes, bool fullScreen, const std::function<void(const Line& line)>& lineEntered);

    QString currentLine() const { return QString::fromUtf8(line_); }
    bool edited() const { return edited_; }
    bool isEmpty() const { return line_.isEmpty() && !edited_; }
    void setLine(const QString& line, bool edited) { line_ = line.toUtf8(); edited_ = edited; }
    void clear() { line_.clear(); edited_ = false; }

private:
    // Where typed input stands within an escape sequence.
    enum class Escape { none, escape, csi, ss3 };
    static Escape nextEscape(Escape state, unsigned char byte);
    // The sequence that just ended, by its parameters, marks a paste.
    bool pasteMarker() const;

    QByteArray line_;
    bool edited_ = false;
    Escape escape_ = Escape::none;
    QByteArray sequence_; // the bytes of a control sequence after "ESC [", bounded
};

} // namespace vorel
