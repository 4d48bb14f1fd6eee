#pragma once

#include "Sessions/TerminalPlace.h"

#include <QString>

#include <optional>

namespace vorel {

class TerminalEngine;

// Keys typed while a command ran, held aside when the shell's prompt comes
// back (OSC 133 A). A shell reads the keys waiting for it as the start of its
// next line and draws them again after its prompt: those begin the next
// command. Keys a running program took (a "Z" typed into cat) are not drawn
// again and begin nothing. The shell draws them after the end of its prompt
// (OSC 133 B) or, without that mark, right of where the prompt began.
class TypeAhead {
public:
    // The prompt began at the cursor with these keys typed ahead (none: nothing is held).
    void promptStarted(const TerminalEngine& terminal, const QString& keys, bool edited);
    // The prompt ended at the cursor: the keys are drawn from here.
    void promptEnded(const TerminalEngine& terminal);
    bool holding() const { return keys_.has_value(); }
    bool edited() const { return edited_; }
    // Where the shell draws the keys again.
    TerminalPlace anchor() const { return anchor_; }

    // The keys the shell has drawn after its prompt so far: all of them, or
    // none yet.
    std::optional<QString> drawnWhole(const TerminalEngine& terminal) const;
    // The keys the shell drew, for good: the longest tail of them drawn
    // (keys a program took come first), possibly none.
    QString drawnTail(const TerminalEngine& terminal) const;
    void clear() { keys_.reset(); }

private:
    // The typed keys from the one that begins the last `count` printable ones.
    QString tail(qsizetype count) const;

    std::optional<QString> keys_;
    bool edited_ = false;
    TerminalPlace anchor_;
    bool afterPrompt_ = false; // the anchor is the prompt's end
};

} // namespace vorel
