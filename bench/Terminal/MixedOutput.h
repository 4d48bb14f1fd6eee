#pragma once

#include <QByteArray>

#include <random>

namespace vorel::bench {

// Terminal output of a busy build or log: plain words, SGR colours (16, 256
// and direct), wide characters, lines longer than the screen, cursor
// movement and absolute positioning. The same bytes for the same size.
inline QByteArray mixedOutput(qint64 size)
{
    std::mt19937 random(42);
    const char* words[] = {"build", "linking", "vorel", "terminal", "0x7f3a", "error:", "warning", "ok", "[100%]", "src/main.cpp",
        "\xe2\x94\x82", "\xc3\xa9t\xc3\xa9"};
    const char* wide[] = {"\xe4\xb8\xad\xe6\x96\x87", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xed\x95\x9c\xea\xb8\x80",
        "\xf0\x9f\x99\x82"};
    QByteArray out;
    out.reserve(size + 4096);
    int line = 0;
    while (out.size() < size) {
        switch (line % 10) {
        case 3: // colours and attributes
            out += "\x1b[1;3" + QByteArray::number(random() % 8) + "m" + words[random() % 12] + "\x1b[0m \x1b[38;5;"
                + QByteArray::number(random() % 256) + "m" + words[random() % 12] + "\x1b[48;2;10;20;30m truecolour \x1b[0m";
            break;
        case 5: // wide characters between narrow ones
            for (int w = 0, n = 3 + static_cast<int>(random() % 6); w < n; ++w) {
                out += wide[random() % 4];
                out += ' ';
                out += words[random() % 12];
                out += ' ';
            }
            break;
        case 6: // cursor movement: up, overwrite, back down, erase to end of line
            out += "\x1b[2A\x1b[5G" + QByteArray(words[random() % 12]) + "\x1b[2B\r\x1b[K";
            break;
        case 8: // a line that wraps over two or three rows
            for (int w = 0, n = 30 + static_cast<int>(random() % 30); w < n; ++w) {
                out += words[random() % 12];
                out += ' ';
            }
            break;
        case 9: // absolute positioning inside the screen, then back to the bottom
            out += "\x1b" "7\x1b[" + QByteArray::number(1 + random() % 20) + ";" + QByteArray::number(1 + random() % 60) + "H*\x1b" "8";
            break;
        default:
            for (int w = 0, n = 4 + static_cast<int>(random() % 10); w < n; ++w) {
                out += words[random() % 12];
                out += ' ';
            }
        }
        out += "\r\n";
        ++line;
    }
    out.truncate(size);
    return out;
}

// The redraws of a full-screen program on a 120x40 screen (a process
// monitor, a file manager): on the alternate screen, frames of absolute
// cursor moves, a colour change every few cells (16, 256 and direct colours,
// bold, reverse), meters, wide characters in names, erases to the end of the
// line; every fourth frame redraws the whole screen, the others rewrite
// fields in place. The same bytes for the same size.
inline QByteArray redrawOutput(qint64 size)
{
    std::mt19937 random(7);
    const char* users[] = {"root", "vorel", "www-data", "postgres", "\xe7\x94\xa8\xe6\x88\xb7"};
    const char* commands[] = {"/usr/sbin/sshd -D", "postgres: writer", "vorel --session", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",
        "kworker/3:1-events", "\xed\x95\x9c\xea\xb8\x80 \xec\x9e\x91\xec\x97\x85", "python3 -m http.server", "\xf0\x9f\x99\x82 emoji"};
    auto number = [&](int bound) { return QByteArray::number(static_cast<int>(random() % static_cast<unsigned>(bound))); };
    auto meter = [&](int row, int cpu) {
        QByteArray out = "\x1b[" + QByteArray::number(row) + ";" + QByteArray::number(cpu % 2 ? 61 : 1) + "H\x1b[36m"
            + QByteArray::number(cpu) + "\x1b[1;30m[";
        const int used = static_cast<int>(random() % 50);
        const char* colours[] = {"\x1b[32m", "\x1b[31m", "\x1b[34m", "\x1b[33m"};
        for (int i = 0; i < 50; ++i) {
            if (i % 12 == 0) out += colours[(i / 12) % 4];
            out += i < used ? '|' : ' ';
        }
        return out + "\x1b[0;1m" + QByteArray::number(used * 2) + "." + number(10) + "%\x1b[1;30m]\x1b[0m";
    };
    auto processRow = [&](int row, bool selected) {
        QByteArray out = "\x1b[" + QByteArray::number(row) + ";1H";
        out += selected ? "\x1b[30;46m" : "\x1b[0m";
        out += "\x1b[38;5;" + number(256) + "m" + number(99999).rightJustified(7) + " ";
        if (!selected) out += "\x1b[38;2;200;120;" + number(256) + "m";
        out += QByteArray(users[random() % 5]).leftJustified(9) + " ";
        out += "\x1b[1m" + number(40) + "\x1b[22m  " + number(20) + " ";
        out += "\x1b[3" + number(8) + "m" + number(4096) + "M " + number(512) + "M \x1b[7mS\x1b[27m ";
        out += "\x1b[1;3" + number(8) + "m" + number(100) + "." + number(10) + QByteArray(selected ? "\x1b[0;30;46m " : "\x1b[0m ");
        out += number(60) + ":" + number(60) + "." + number(100) + " ";
        out += "\x1b[38;5;" + number(256) + "m" + commands[random() % 8];
        return out + "\x1b[K";
    };
    QByteArray out = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
    out.reserve(size + 8192);
    for (int frame = 0; out.size() < size; ++frame) {
        if (frame % 4 == 0) {
            for (int cpu = 0; cpu < 8; ++cpu) out += meter(1 + cpu / 2, cpu);
            out += "\x1b[6;1H\x1b[30;42m    PID USER      PRI  NI  VIRT  RES S  CPU%   TIME+  Command\x1b[K\x1b[0m";
            const int selected = 7 + static_cast<int>(random() % 33);
            for (int row = 7; row <= 39; ++row) out += processRow(row, row == selected);
        } else {
            for (int cpu = 0; cpu < 8; cpu += 1 + static_cast<int>(random() % 3)) out += meter(1 + cpu / 2, cpu);
            for (int n = 0; n < 12; ++n) {
                // A field rewritten in place: the cursor goes there, a colour, the new value.
                out += "\x1b[" + QByteArray::number(7 + random() % 33) + ";" + QByteArray::number(44 + random() % 20) + "H\x1b[1;3"
                    + number(8) + "m" + number(100) + "." + number(10) + "\x1b[0m";
            }
            for (int n = 0; n < 4; ++n) out += processRow(7 + static_cast<int>(random() % 33), false);
        }
        out += "\x1b[40;1H\x1b[0mF1\x1b[30;46mHelp  \x1b[0mF2\x1b[30;46mSetup \x1b[0mF10\x1b[30;46mQuit\x1b[K\x1b[0m";
    }
    out.truncate(size);
    return out;
}

} // namespace vorel::bench
