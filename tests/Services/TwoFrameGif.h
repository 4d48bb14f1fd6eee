#pragma once

#include <QByteArray>

namespace vorel::test {

// A looping 1 × 1 GIF of two frames, red then blue (Qt writes no GIF, so the
// bytes are spelled out: each frame is the LZW codes clear, index, end).
inline QByteArray twoFrameGif()
{
    const char bytes[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00"
                         "\xff\x00\x00\x00\x00\xff"
                         "\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
                         "\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00"
                         "\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00"
                         "\x3b";
    return QByteArray(bytes, sizeof bytes - 1);
}

} // namespace vorel::test
