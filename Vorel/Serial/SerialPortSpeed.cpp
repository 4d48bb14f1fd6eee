/*
 * Sets and reads a terminal's speed as a plain number.
 */
#include "Serial/SerialPortSpeed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace vorel {

int setCustomLineSpeed(int fd, unsigned int bitsPerSecond)
{
    struct termios2 attributes {};
    if (ioctl(fd, TCGETS2, &attributes) != 0) return errno;
    // The output speed code sits in CBAUD and the input one in the same bits shifted by IBSHIFT.
    // BOTHER in both makes the kernel use c_ospeed and c_ispeed.
    attributes.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    attributes.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    attributes.c_ispeed = bitsPerSecond;
    attributes.c_ospeed = bitsPerSecond;
    if (ioctl(fd, TCSETS2, &attributes) != 0) return errno;
    return 0;
}

long currentLineSpeed(int fd)
{
    struct termios2 attributes {};
    if (ioctl(fd, TCGETS2, &attributes) != 0) return -1;
    return long(attributes.c_ospeed);
}

} // namespace vorel
