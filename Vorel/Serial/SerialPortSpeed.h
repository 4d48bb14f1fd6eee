#pragma once

namespace vorel {

// Sets a line speed that the C library's speed table lacks (250000 and the
// like) through the kernel's termios2 interface. Returns 0, or the errno of
// the failed call. Kept apart because its kernel header clashes with <termios.h>.
int setCustomLineSpeed(int fd, unsigned int bitsPerSecond);
// The output speed the line runs at, in bits per second; -1 when it cannot be read.
long currentLineSpeed(int fd);

} // namespace vorel
