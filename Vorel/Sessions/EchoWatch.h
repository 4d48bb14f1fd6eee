#pragma once

#include "Sessions/TerminalPlace.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>

namespace vorel {

class TerminalEngine;

// Tells the lines typed on a connection that the far side showed ("echoed")
// from those it kept hidden: a password, a key's passphrase or a one-time
// code typed at a prompt that turned echo off, which must never be recorded.
// A line is echoed when the printable keys typed appear, in order, right of
// where the cursor stood when typing began; a line edited with cursor keys
// or completion counts as echoed. Over a long link the echo comes well after
// the Return, so a line waits, unrecorded, until the far side answers:
//  - its echo is on the screen: echoed;
//  - a line feed arrived after the Return without it (the far side
//    answered the Return): hidden;
//  - a line typed after it, once output had moved the cursor, was echoed
//    (the far side reads in order): hidden.
// A line feed answers a Return only when the far side was waiting for the
// line: it had answered every Return before it (a line found echoed before
// the line feed after its echo came is still owed that line feed), and
// typing began right of a prompt, not at the start of a row, where the
// output of the command before may still be coming. Any other line is looked
// for as one run of characters, as below, and no line feed answers it.
// Output that was on its way before the far side read the line can come
// after the Return too. So a line typed while an earlier one still waited
// (the earlier command's output comes between them), or one still waiting
// when a shell's prompt mark arrives (the mark may be older than the line),
// is looked for only from there on, as one run of characters, and no line
// feed answers it; behind a shell that marks its prompts, a line typed
// behind a command is looked for from that command's next prompt.
// Nothing here waits for time: with no output, a line simply waits.
class EchoWatch {
public:
    // Lines waiting at once; the oldest beyond it is taken as hidden.
    static constexpr std::size_t maxWaiting = 16;

    // What the Return saw, for the capture of an echoed line's output.
    struct Submission {
        std::int64_t cursorRow = 0; // as TerminalPlace counts rows
        std::int64_t markRow = 0;   // as the prompt marks count them
        bool atBottom = true;
        bool fullScreen = false;
    };
    struct Line {
        QString text;
        TerminalPlace start; // the cursor when typing began
        bool edited = false;
        // Output had arrived that the terminal had not drawn yet: the cursor
        // was not where the far side's answer begins.
        bool behindOutput = false;
        Submission submission;
    };
    // Each line's verdict, once, in the order the lines were typed.
    using Verdict = std::function<void(const Line& line, bool echoed)>;

    explicit EchoWatch(Verdict verdict) : verdict_(std::move(verdict)) {}

    // A line ended with Return. Judged at once when its echo is already on
    // the screen (or it was edited) and no earlier line waits.
    void submit(const TerminalEngine& terminal, Line line);
    bool waiting() const { return !waiting_.empty(); }
    // Output has been drawn.
    void outputDrawn(const TerminalEngine& terminal) { settle(terminal, false); }
    // A line feed of output has been drawn: an answer to the oldest Return.
    void lineFeed(const TerminalEngine& terminal);
    // The shell marked the start of its prompt (OSC 133 A), or that a
    // command runs or ended (C or D).
    void promptMark(const TerminalEngine& terminal, bool promptStart);
    // The connection ended: nothing waiting is recorded.
    void clear()
    {
        waiting_.clear();
        owedLineFeeds_ = 0;
    }

private:
    // Whether the line's keys appear right of its start: in order, or as one
    // run of characters.
    // `wanted`: the keys without white space, as the screen is read.
    static bool shown(TextReading& screen, const TerminalEngine& terminal, const QString& wanted, TerminalPlace start,
        bool asRun);
    struct Waiting {
        Line line;
        // Typed with nothing waiting and looked for from where typing began:
        // the next line feed answers it, and its keys may be spread out.
        bool answerable = true;
        bool awaitsPrompt = false; // looked for only after the next prompt mark
        // What is looked for, made once: a waiting line is looked for at
        // every line feed.
        QString wanted = withoutSpace(line.text);
    };
    void settle(const TerminalEngine& terminal, bool answer);
    bool echoed(TextReading& screen, const TerminalEngine& terminal, const Waiting& waiting) const;
    // `answered`: the line feed after the line's echo has been drawn.
    void judge(const TerminalEngine& terminal, bool echoed, bool answered = false);
    void owe();
    // The first row of the head line's echo, found after its Return.
    std::int64_t echoRow(const TerminalEngine& terminal, const Waiting& waiting) const;

    Verdict verdict_;
    std::deque<Waiting> waiting_;
    bool promptMarks_ = false; // the shell marks its prompts
    // Echoed lines whose Return the far side has not answered with a line
    // feed yet. Too many only makes lines wait longer, never records one.
    std::size_t owedLineFeeds_ = 0;
};

} // namespace vorel
