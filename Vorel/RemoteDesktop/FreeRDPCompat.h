#pragma once

// Everything that differs between FreeRDP 2 (what Debian 12 ships) and
// FreeRDP 3 lives here, so moving the engine to 3 is a change of this file
// and a rebuild. Only the engine's own sources include it.

#include <freerdp/client/cmdline.h>
#include <freerdp/freerdp.h>
#include <freerdp/graphics.h>
#include <freerdp/input.h>
#include <freerdp/settings.h>
#include <freerdp/version.h>

#include <cstdlib>
#include <cstring>

namespace vorel::rdpcompat {

// FreeRDP 2 asks the instance, FreeRDP 3 the context.
inline bool shallDisconnect(rdpContext* context)
{
    return freerdp_shall_disconnect(context->instance) != FALSE;
}

// FreeRDP 2 has no pointer-and-length setter: the settings record is open.
inline bool setLoadBalanceInfo(rdpSettings* settings, const char* bytes, UINT32 length)
{
    auto* copy = static_cast<BYTE*>(std::malloc(length ? length : 1));
    if (!copy) return false;
    if (length) std::memcpy(copy, bytes, length);
    std::free(settings->LoadBalanceInfo);
    settings->LoadBalanceInfo = copy;
    settings->LoadBalanceInfoLength = length;
    return true;
}

// One redirected folder. FreeRDP 2 builds the drive device from its
// command-line form; it also turns device redirection on.
inline bool addDrive(rdpSettings* settings, const char* name, const char* path)
{
    const char* params[] = {"drive", name, path};
    return freerdp_client_add_device_channel(settings, 3, const_cast<char**>(params)) != FALSE;
}

// Where FreeRDP keeps the certificates it was told to trust. FreeRDP 2
// derives its store from the configuration folder.
inline bool setCertificateStoreFolder(rdpSettings* settings, const char* folder)
{
    return freerdp_settings_set_string(settings, FreeRDP_ConfigPath, folder) != FALSE;
}

inline const char* libraryVersion() { return freerdp_get_version_string(); }

inline bool sendPause(rdpInput* input) { return freerdp_input_send_keyboard_pause_event(input) != FALSE; }

// Callback signatures that changed between the major versions.
using PointerSetFn = BOOL (*)(rdpContext*, const rdpPointer*);
using ChannelEventArgsConnected = ChannelConnectedEventArgs;
using ChannelEventArgsDisconnected = ChannelDisconnectedEventArgs;
using ChannelConnectedHandler = void (*)(void*, ChannelConnectedEventArgs*);
using ChannelDisconnectedHandler = void (*)(void*, ChannelDisconnectedEventArgs*);

inline BOOL copyPointerImage(BYTE* destination, const rdpPointer* pointer, const gdiPalette* palette)
{
    return freerdp_image_copy_from_pointer_data(destination, PIXEL_FORMAT_RGBA32, 0, 0, 0, pointer->width,
        pointer->height, pointer->xorMaskData, pointer->lengthXorMask, pointer->andMaskData,
        pointer->lengthAndMask, pointer->xorBpp, palette);
}

} // namespace vorel::rdpcompat
