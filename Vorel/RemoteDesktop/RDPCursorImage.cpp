/*
 * Checks a cursor's size, has FreeRDP convert its masks into an RGBA buffer, then copies size and
 * hot spot into the result.
 */
#include "RemoteDesktop/RDPCursorImage.h"

#include "RemoteDesktop/FreeRDPCompat.h"

namespace vorel {

bool isAcceptedCursorSize(quint32 width, quint32 height)
{
    return width >= 1 && width <= 384 && height >= 1 && height <= 384;
}

std::optional<RDPCursorData> decodeCursorImage(const rdpPointer& pointer, const gdiPalette* palette)
{
    // Must come before the allocation: it bounds the buffer at 384 x 384 x 4 = 589824 bytes and
    // rules out an empty one.
    if (!isAcceptedCursorSize(pointer.width, pointer.height)) return std::nullopt;
    RDPCursorData cursor;
    cursor.rgba = QByteArray(qsizetype(pointer.width) * pointer.height * 4, Qt::Uninitialized);
    if (!rdpcompat::copyPointerImage(reinterpret_cast<BYTE*>(cursor.rgba.data()), &pointer, palette))
        return std::nullopt;
    cursor.width = pointer.width;
    cursor.height = pointer.height;
    cursor.hotX = pointer.xPos;
    cursor.hotY = pointer.yPos;
    return cursor;
}

} // namespace vorel
