#pragma once

#include "RemoteDesktop/VorelRDPClient.h"

#include <optional>

typedef struct rdp_pointer rdpPointer;
typedef struct gdi_palette gdiPalette;

namespace vorel {

// The cursors a server may set: 1 to 384 pixels each way. Anything else is
// ignored and the cursor shown stays as it is.
bool isAcceptedCursorSize(quint32 width, quint32 height);

// A server's cursor image as RGBA rows, decoded by FreeRDP from the pointer
// update's XOR and AND masks; nothing for a size outside the accepted one or
// masks FreeRDP cannot convert.
std::optional<RDPCursorData> decodeCursorImage(const rdpPointer& pointer, const gdiPalette* palette);

} // namespace vorel
