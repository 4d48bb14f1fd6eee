// A small RDP server for the remote-desktop tests, on FreeRDP's server
// library: TLS only, no sign-in, one client at a time, with the clipboard
// and display-control channels. It prints what the client does on stdout,
// one event a line, and takes commands one a line from the FIFO named on
// its command line:
//   OFFER_TEXT <hex UTF-16LE bytes>   offer text on the server's clipboard
//   REQUEST_TEXT                      ask the client for its text
// Events:
//   READY | CONNECTED | CLIENT_CAPS <flags> | CLIENT_FORMATS <ids...>
//   CLIENT_TEXT <hex> | CLIENT_FAIL <format> | SERVER_DATA_REQUESTED <format>
//   LAYOUT <w>x<h> | DISP_READY | CLOSED
#include <freerdp/channels/channels.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/freerdp.h>
#include <freerdp/listener.h>
#include <freerdp/peer.h>
#include <freerdp/server/cliprdr.h>
#include <freerdp/server/disp.h>
#include <freerdp/settings.h>
#include <winpr/synch.h>
#include <winpr/wtsapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex outputLock;
void event(const std::string& line)
{
    std::lock_guard lock(outputLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string hex(const unsigned char* data, size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::vector<unsigned char> unhex(const std::string& text)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string certificate, privateKey, fifoPath;

struct Session {
    std::mutex lock;
    CliprdrServerContext* cliprdr = nullptr;
    freerdp_peer* peer = nullptr;
    std::vector<unsigned char> offeredText;
};
Session session;

UINT clientCapabilities(CliprdrServerContext*, const CLIPRDR_CAPABILITIES* caps)
{
    unsigned flags = 0;
    if (caps->cCapabilitiesSets > 0)
        flags = reinterpret_cast<const CLIPRDR_GENERAL_CAPABILITY_SET*>(caps->capabilitySets)->generalFlags;
    event("CLIENT_CAPS " + std::to_string(flags));
    return CHANNEL_RC_OK;
}

UINT clientFormatList(CliprdrServerContext* context, const CLIPRDR_FORMAT_LIST* list)
{
    std::string line = "CLIENT_FORMATS";
    for (UINT32 i = 0; i < list->numFormats; ++i) line += " " + std::to_string(list->formats[i].formatId);
    event(line);
    CLIPRDR_FORMAT_LIST_RESPONSE response{};
    response.msgType = CB_FORMAT_LIST_RESPONSE;
    response.msgFlags = CB_RESPONSE_OK;
    std::lock_guard lock(session.lock);
    return context->ServerFormatListResponse(context, &response);
}

UINT clientFormatDataResponse(CliprdrServerContext*, const CLIPRDR_FORMAT_DATA_RESPONSE* response)
{
    if (response->msgFlags & CB_RESPONSE_OK)
        event("CLIENT_TEXT " + hex(response->requestedFormatData, response->dataLen));
    else
        event("CLIENT_FAIL 13");
    return CHANNEL_RC_OK;
}

UINT clientFormatDataRequest(CliprdrServerContext* context, const CLIPRDR_FORMAT_DATA_REQUEST* request)
{
    event("SERVER_DATA_REQUESTED " + std::to_string(request->requestedFormatId));
    // Every write to the channel holds the session lock, so the command
    // thread and the channel's own thread never write at the same time.
    std::lock_guard lock(session.lock);
    const std::vector<unsigned char> text = session.offeredText;
    CLIPRDR_FORMAT_DATA_RESPONSE response{};
    response.msgType = CB_FORMAT_DATA_RESPONSE;
    const bool ok = request->requestedFormatId == 13 && !text.empty();
    response.msgFlags = ok ? CB_RESPONSE_OK : CB_RESPONSE_FAIL;
    response.dataLen = ok ? UINT32(text.size()) : 0;
    response.requestedFormatData = ok ? text.data() : nullptr;
    return context->ServerFormatDataResponse(context, &response);
}

UINT clientFormatListResponse(CliprdrServerContext*, const CLIPRDR_FORMAT_LIST_RESPONSE*) { return CHANNEL_RC_OK; }

UINT dispLayout(DispServerContext* context, const DISPLAY_CONTROL_MONITOR_LAYOUT_PDU* pdu)
{
    if (pdu->NumMonitors < 1) return CHANNEL_RC_OK;
    const UINT32 w = pdu->Monitors[0].Width;
    const UINT32 h = pdu->Monitors[0].Height;
    event("LAYOUT " + std::to_string(w) + "x" + std::to_string(h));
    // Honour it: the desktop takes the asked size.
    rdpContext* rdp = static_cast<rdpContext*>(context->custom);
    rdpSettings* settings = rdp->settings;
    settings->DesktopWidth = w;
    settings->DesktopHeight = h;
    rdp->update->DesktopResize(rdp);
    return CHANNEL_RC_OK;
}

void runCommands()
{
    std::ifstream fifo(fifoPath);
    std::string line;
    while (std::getline(fifo, line)) {
        std::lock_guard lock(session.lock);
        CliprdrServerContext* cliprdr = session.cliprdr;
        if (!cliprdr) continue;
        if (line.rfind("OFFER_TEXT ", 0) == 0) {
            session.offeredText = unhex(line.substr(11));
            CLIPRDR_FORMAT format{13, nullptr};
            CLIPRDR_FORMAT_LIST list{};
            list.msgType = CB_FORMAT_LIST;
            list.numFormats = 1;
            list.formats = &format;
            cliprdr->ServerFormatList(cliprdr, &list);
        } else if (line == "REQUEST_TEXT") {
            CLIPRDR_FORMAT_DATA_REQUEST request{};
            request.msgType = CB_FORMAT_DATA_REQUEST;
            request.requestedFormatId = 13;
            // FreeRDP writes the header's length from this field: left at 0,
            // the client rejects the request ("cliprdr_order_recv failed
            // with error 13") and closes the channel.
            request.dataLen = 4;
            cliprdr->ServerFormatDataRequest(cliprdr, &request);
        }
    }
}

// Channels start only once the client is active: a channel message that
// reached the client while it still expected licensing would end the connect.
std::atomic<bool> activated{false};

// Input as the client sent it: "KEY flags code", "UNICODE flags code" and
// "MOUSE flags x y", numbers in hexadecimal (flags, codes) and decimal.
std::string hex16(UINT16 value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", unsigned(value));
    return text;
}

BOOL keyboardEvent(rdpInput*, UINT16 flags, UINT16 code)
{
    event("KEY " + hex16(flags) + " " + hex16(code));
    return TRUE;
}

BOOL unicodeEvent(rdpInput*, UINT16 flags, UINT16 code)
{
    event("UNICODE " + hex16(flags) + " " + hex16(code));
    return TRUE;
}

BOOL mouseEvent(rdpInput*, UINT16 flags, UINT16 x, UINT16 y)
{
    event("MOUSE " + hex16(flags) + " " + std::to_string(x) + " " + std::to_string(y));
    return TRUE;
}

BOOL postConnect(freerdp_peer*) { return TRUE; }
BOOL activate(freerdp_peer*)
{
    activated = true;
    event("CONNECTED");
    return TRUE;
}

void servePeer(freerdp_peer* client)
{
    activated = false;
    if (!freerdp_peer_context_new(client)) return;
    rdpSettings* settings = client->settings;
    freerdp_settings_set_string(settings, FreeRDP_CertificateFile, certificate.c_str());
    freerdp_settings_set_string(settings, FreeRDP_PrivateKeyFile, privateKey.c_str());
    freerdp_settings_set_string(settings, FreeRDP_RdpKeyFile, privateKey.c_str());
    freerdp_settings_set_bool(settings, FreeRDP_RdpSecurity, TRUE);
    freerdp_settings_set_uint32(settings, FreeRDP_EncryptionLevel, ENCRYPTION_LEVEL_CLIENT_COMPATIBLE);
    freerdp_settings_set_bool(settings, FreeRDP_TlsSecurity, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_NlaSecurity, FALSE);
    freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, 32);
    freerdp_settings_set_bool(settings, FreeRDP_SupportDisplayControl, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_DesktopResize, TRUE);
    // Windows servers take Unicode key events; the client sends none to a
    // server that does not say so.
    freerdp_settings_set_bool(settings, FreeRDP_UnicodeInput, TRUE);
    client->input->KeyboardEvent = keyboardEvent;
    client->input->UnicodeKeyboardEvent = unicodeEvent;
    client->input->MouseEvent = mouseEvent;
    client->PostConnect = postConnect;
    client->Activate = activate;
    client->Initialize(client);
    HANDLE vcm = WTSOpenServerA(reinterpret_cast<LPSTR>(client->context));
    CliprdrServerContext* cliprdr = nullptr;
    DispServerContext* disp = nullptr;
    for (;;) {
        HANDLE handles[32];
        DWORD count = client->GetEventHandles(client, handles, 30);
        if (count == 0) break;
        handles[count++] = WTSVirtualChannelManagerGetEventHandle(vcm);
        WaitForMultipleObjects(count, handles, FALSE, 100);
        if (!client->CheckFileDescriptor(client)) break;
        if (!WTSVirtualChannelManagerCheckFileDescriptor(vcm)) break;
        if (!activated) continue;
        if (!cliprdr && WTSVirtualChannelManagerIsChannelJoined(vcm, "cliprdr")) {
            cliprdr = cliprdr_server_context_new(vcm);
            cliprdr->rdpcontext = client->context;
            cliprdr->useLongFormatNames = TRUE;
            cliprdr->streamFileClipEnabled = TRUE;
            cliprdr->fileClipNoFilePaths = TRUE;
            cliprdr->ClientCapabilities = clientCapabilities;
            cliprdr->ClientFormatList = clientFormatList;
            cliprdr->ClientFormatListResponse = clientFormatListResponse;
            cliprdr->ClientFormatDataRequest = clientFormatDataRequest;
            cliprdr->ClientFormatDataResponse = clientFormatDataResponse;
            // Start reads the channel on a thread of its own; a second reader
            // here would take parts of messages from it.
            cliprdr->Start(cliprdr);
            std::lock_guard lock(session.lock);
            session.cliprdr = cliprdr;
        }
        if (!disp && WTSVirtualChannelManagerGetDrdynvcState(vcm) == DRDYNVC_STATE_READY) {
            disp = disp_server_context_new(vcm);
            disp->custom = client->context;
            disp->rdpcontext = client->context;
            disp->MaxNumMonitors = 1;
            disp->MaxMonitorAreaFactorA = 8192;
            disp->MaxMonitorAreaFactorB = 8192;
            disp->DispMonitorLayout = dispLayout;
            if (disp->Open(disp) == CHANNEL_RC_OK) {
                disp->DisplayControlCaps(disp);
                event("DISP_READY");
            }
        }
    }
    {
        std::lock_guard lock(session.lock);
        session.cliprdr = nullptr;
    }
    if (cliprdr) {
        cliprdr->Stop(cliprdr);
        cliprdr_server_context_free(cliprdr);
    }
    if (disp) {
        disp->Close(disp);
        disp_server_context_free(disp);
    }
    WTSCloseServer(vcm);
    client->Disconnect(client);
    freerdp_peer_context_free(client);
    freerdp_peer_free(client);
    event("CLOSED");
}

BOOL peerAccepted(freerdp_listener*, freerdp_peer* client)
{
    std::thread(servePeer, client).detach();
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PORT CERT KEY FIFO\n", argv[0]);
        return 2;
    }
    certificate = argv[2];
    privateKey = argv[3];
    fifoPath = argv[4];
    WTSRegisterWtsApiFunctionTable(FreeRDP_InitWtsApi());
    freerdp_listener* listener = freerdp_listener_new();
    listener->PeerAccepted = peerAccepted;
    if (!listener->Open(listener, "127.0.0.1", static_cast<UINT16>(std::stoi(argv[1])))) {
        std::fprintf(stderr, "cannot listen: address in use\n");
        return 1;
    }
    std::thread(runCommands).detach();
    event("READY");
    for (;;) {
        HANDLE handles[32];
        const DWORD count = listener->GetEventHandles(listener, handles, 32);
        if (count == 0) break;
        WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (!listener->CheckFileDescriptor(listener)) break;
    }
    freerdp_listener_free(listener);
    return 0;
}
