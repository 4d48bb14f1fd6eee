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

} // namespace vorel::bench
