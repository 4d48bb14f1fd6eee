#pragma once

#include "RemoteDesktop/RDPEngineOptions.h"

typedef struct rdp_settings rdpSettings;

namespace vorel {

// Writes an engine's options into FreeRDP's settings before the connect:
// the connection itself, the codecs the software renderer decodes, the
// display-control and clipboard channels, gateway, start program, broker
// cookie, keyboard and network choices, and the shared folders. No other
// setting is touched, so FreeRDP's defaults hold for audio, printers, smart
// cards and monitors. False when FreeRDP refused a value.
class RDPEngineSettings {
public:
    static bool apply(rdpSettings* settings, const RDPEngineOptions& options, const QString& certificateFolder);
};

} // namespace vorel
