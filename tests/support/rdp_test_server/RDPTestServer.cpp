// A small RDP server for the remote-desktop tests, on FreeRDP's server
// library: TLS only, no sign-in, one client at a time, with the clipboard
// and display-control channels. It prints what the client does on stdout,
// one event a line, and takes commands one a line from the FIFO named on
// its command line:
//   OFFER_TEXT <hex UTF-16LE bytes>   offer text on the server's clipboard
//   REQUEST_TEXT                      ask the client for its text
//   OFFER_FILES <folder> [GENEROUS]   offer the items of a local folder as a
//                                     file group; GENEROUS declares each file
//                                     1,000 bytes shorter than it is and
//                                     answers every range with 4 KiB more than
//                                     asked (as far as the file goes)
//   PULL_FILES <folder> <chunk>       ask the client for its file group and
//                                     copy every file into the folder, asking
//                                     for ranges of <chunk> bytes
// Events:
//   READY | CONNECTED | CLIENT_CAPS <flags> | CLIENT_FORMATS <ids...>
//   CLIENT_TEXT <hex> | CLIENT_FAIL <format> | SERVER_DATA_REQUESTED <format>
//   CLIENT_FILES <count> | CHUNK <asked> <got> | PULLED <name> <bytes>
//   PULL_FAIL <name> | PULL_DONE <files>
//   LAYOUT <w>x<h> | DISP_READY | CLOSED
// Names in file groups are plain ASCII here; "\" separates folders on the wire.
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

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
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

// One item of a file group, as the wire has it.
struct FileItem {
    std::string name; // "\\" between folders
    std::uint64_t size = 0;
    bool dir = false;
    std::string path; // the local file (offers only)
};

constexpr UINT32 fileGroupFormat = 0xC0F0; // our ids for the two file formats
constexpr UINT32 fileContentsFormat = 0xC0F1;
constexpr size_t descriptorSize = 592;

std::vector<unsigned char> buildFileGroup(const std::vector<FileItem>& items)
{
    std::vector<unsigned char> out(4 + items.size() * descriptorSize, 0);
    auto put32 = [&](size_t at, UINT32 value) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put32(0, UINT32(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const size_t at = 4 + i * descriptorSize;
        put32(at, 0x4044);
        put32(at + 36, items[i].dir ? 0x10 : 0x80);
        put32(at + 64, UINT32(items[i].size >> 32));
        put32(at + 68, UINT32(items[i].size & 0xFFFFFFFFu));
        for (size_t c = 0; c < items[i].name.size() && c < 259; ++c) out[at + 72 + 2 * c] = static_cast<unsigned char>(items[i].name[c]);
    }
    return out;
}

std::vector<FileItem> parseFileGroup(const BYTE* data, size_t size)
{
    std::vector<FileItem> items;
    if (size < 4) return items;
    auto get32 = [&](size_t at) { return UINT32(data[at]) | UINT32(data[at + 1]) << 8 | UINT32(data[at + 2]) << 16 | UINT32(data[at + 3]) << 24; };
    const UINT32 count = get32(0);
    for (UINT32 i = 0; i < count && 4 + (i + 1) * descriptorSize <= size; ++i) {
        const size_t at = 4 + i * descriptorSize;
        FileItem item;
        item.dir = get32(at + 36) & 0x10;
        item.size = (std::uint64_t(get32(at + 64)) << 32) | get32(at + 68);
        for (size_t c = 0; c < 260; ++c) {
            const unsigned unit = data[at + 72 + 2 * c] | data[at + 73 + 2 * c] << 8;
            if (unit == 0) break;
            item.name += unit < 128 ? char(unit) : '?';
        }
        items.push_back(item);
    }
    return items;
}

// The items of a local folder, each folder before what it holds.
void collect(const std::filesystem::path& folder, const std::string& prefix, std::vector<FileItem>& items)
{
    std::vector<std::filesystem::directory_entry> entries(std::filesystem::directory_iterator(folder), {});
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        FileItem item;
        item.name = prefix + entry.path().filename().string();
        item.dir = entry.is_directory();
        item.size = item.dir ? 0 : entry.file_size();
        item.path = entry.path().string();
        items.push_back(item);
        if (item.dir) collect(entry.path(), item.name + "\\", items);
    }
}

struct Session {
    std::mutex lock;
    CliprdrServerContext* cliprdr = nullptr;
    freerdp_peer* peer = nullptr;
    std::vector<unsigned char> offeredText;
    // The server's own file offer.
    std::vector<FileItem> offeredFiles;
    bool generous = false;
    // What the server last asked the client for, and the id the client gave
    // its file group.
    UINT32 pendingFormat = 0;
    UINT32 clientFileFormat = 0;
    // The copy of the client's files.
    std::string pullFolder;
    UINT32 pullChunk = 65536;
    std::vector<FileItem> pullItems;
    size_t pullIndex = 0;
    std::uint64_t pullOffset = 0;
    std::ofstream pullOut;
    UINT32 streamId = 0;
    int pulledFiles = 0;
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
    UINT32 fileFormat = 0;
    for (UINT32 i = 0; i < list->numFormats; ++i) {
        line += " " + std::to_string(list->formats[i].formatId);
        if (list->formats[i].formatName && std::strcmp(list->formats[i].formatName, "FileGroupDescriptorW") == 0)
            fileFormat = list->formats[i].formatId;
    }
    event(line);
    CLIPRDR_FORMAT_LIST_RESPONSE response{};
    response.msgType = CB_FORMAT_LIST_RESPONSE;
    response.msgFlags = CB_RESPONSE_OK;
    std::lock_guard lock(session.lock);
    session.clientFileFormat = fileFormat;
    return context->ServerFormatListResponse(context, &response);
}

// Session lock held: asks for the next range of the file being copied, or
// moves on to the next file.
void pullNext(CliprdrServerContext* context)
{
    while (session.pullIndex < session.pullItems.size()) {
        const FileItem& item = session.pullItems[session.pullIndex];
        std::string relative = item.name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::filesystem::path target = std::filesystem::path(session.pullFolder) / relative;
        if (item.dir) {
            std::filesystem::create_directories(target);
        } else if (!session.pullOut.is_open()) {
            std::filesystem::create_directories(target.parent_path());
            session.pullOut.open(target, std::ios::binary | std::ios::trunc);
            session.pullOffset = 0;
        }
        if (!item.dir && session.pullOffset < item.size) {
            CLIPRDR_FILE_CONTENTS_REQUEST request{};
            request.msgType = CB_FILECONTENTS_REQUEST;
            request.dataLen = 24;
            request.streamId = ++session.streamId;
            request.listIndex = UINT32(session.pullIndex);
            request.dwFlags = FILECONTENTS_RANGE;
            request.nPositionLow = UINT32(session.pullOffset & 0xFFFFFFFFu);
            request.nPositionHigh = UINT32(session.pullOffset >> 32);
            request.cbRequested = session.pullChunk;
            context->ServerFileContentsRequest(context, &request);
            return;
        }
        if (!item.dir) {
            session.pullOut.close();
            ++session.pulledFiles;
            event("PULLED " + item.name + " " + std::to_string(session.pullOffset));
        }
        ++session.pullIndex;
    }
    event("PULL_DONE " + std::to_string(session.pulledFiles));
    session.pullItems.clear();
}

UINT clientFormatDataResponse(CliprdrServerContext* context, const CLIPRDR_FORMAT_DATA_RESPONSE* response)
{
    std::lock_guard lock(session.lock);
    const bool files = session.pendingFormat != 0 && session.pendingFormat == session.clientFileFormat;
    if (!(response->msgFlags & CB_RESPONSE_OK)) {
        event("CLIENT_FAIL " + std::to_string(session.pendingFormat));
    } else if (files) {
        session.pullItems = parseFileGroup(response->requestedFormatData, response->dataLen);
        session.pullIndex = 0;
        session.pulledFiles = 0;
        event("CLIENT_FILES " + std::to_string(session.pullItems.size()));
        pullNext(context);
    } else {
        event("CLIENT_TEXT " + hex(response->requestedFormatData, response->dataLen));
    }
    return CHANNEL_RC_OK;
}

UINT clientFileContentsResponse(CliprdrServerContext* context, const CLIPRDR_FILE_CONTENTS_RESPONSE* response)
{
    std::lock_guard lock(session.lock);
    if (session.pullIndex >= session.pullItems.size() || response->streamId != session.streamId) return CHANNEL_RC_OK;
    const FileItem& item = session.pullItems[session.pullIndex];
    const UINT32 got = (response->msgFlags & CB_RESPONSE_OK) ? response->cbRequested : 0;
    event("CHUNK " + std::to_string(session.pullChunk) + " " + std::to_string(got));
    if (got == 0 || !response->requestedData) {
        event("PULL_FAIL " + item.name);
        session.pullOut.close();
        ++session.pullIndex;
    } else {
        session.pullOut.write(reinterpret_cast<const char*>(response->requestedData), std::streamsize(got));
        session.pullOffset += got;
    }
    pullNext(context);
    return CHANNEL_RC_OK;
}

// The client copies a file the server offered.
UINT clientFileContentsRequest(CliprdrServerContext* context, const CLIPRDR_FILE_CONTENTS_REQUEST* request)
{
    std::lock_guard lock(session.lock);
    std::vector<unsigned char> data;
    bool ok = false;
    if (request->listIndex < session.offeredFiles.size()) {
        const FileItem& item = session.offeredFiles[request->listIndex];
        if (request->dwFlags & FILECONTENTS_SIZE) {
            data.resize(8);
            for (int i = 0; i < 8; ++i) data[i] = static_cast<unsigned char>(item.size >> (8 * i));
            ok = true;
        } else if ((request->dwFlags & FILECONTENTS_RANGE) && !item.dir) {
            std::ifstream file(item.path, std::ios::binary);
            const std::uint64_t position = (std::uint64_t(request->nPositionHigh) << 32) | request->nPositionLow;
            data.resize(request->cbRequested + (session.generous ? 4096 : 0));
            file.seekg(std::streamoff(position));
            file.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
            data.resize(size_t(std::max<std::streamsize>(file.gcount(), 0)));
            ok = true;
        }
    }
    CLIPRDR_FILE_CONTENTS_RESPONSE response{};
    response.msgType = CB_FILECONTENTS_RESPONSE;
    response.msgFlags = ok ? CB_RESPONSE_OK : CB_RESPONSE_FAIL;
    response.streamId = request->streamId;
    response.cbRequested = ok ? UINT32(data.size()) : 0;
    response.dataLen = response.cbRequested + 4;
    response.requestedData = ok && !data.empty() ? data.data() : nullptr;
    return context->ServerFileContentsResponse(context, &response);
}

UINT clientFormatDataRequest(CliprdrServerContext* context, const CLIPRDR_FORMAT_DATA_REQUEST* request)
{
    event("SERVER_DATA_REQUESTED " + std::to_string(request->requestedFormatId));
    // Every write to the channel holds the session lock, so the command
    // thread and the channel's own thread never write at the same time.
    std::lock_guard lock(session.lock);
    const std::vector<unsigned char> text = request->requestedFormatId == fileGroupFormat
        ? buildFileGroup(session.offeredFiles)
        : session.offeredText;
    CLIPRDR_FORMAT_DATA_RESPONSE response{};
    response.msgType = CB_FORMAT_DATA_RESPONSE;
    const bool ok = (request->requestedFormatId == 13 && !text.empty())
        || (request->requestedFormatId == fileGroupFormat && !session.offeredFiles.empty());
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
        } else if (line.rfind("OFFER_FILES ", 0) == 0) {
            std::istringstream words(line.substr(12));
            std::string folder, mode;
            words >> folder >> mode;
            session.offeredFiles.clear();
            collect(folder, "", session.offeredFiles);
            session.generous = mode == "GENEROUS";
            if (session.generous)
                for (FileItem& item : session.offeredFiles)
                    if (!item.dir && item.size >= 1000) item.size -= 1000;
            static char groupName[] = "FileGroupDescriptorW";
            static char contentsName[] = "FileContents";
            CLIPRDR_FORMAT formats[] = {{fileGroupFormat, groupName}, {fileContentsFormat, contentsName}};
            CLIPRDR_FORMAT_LIST list{};
            list.msgType = CB_FORMAT_LIST;
            list.numFormats = 2;
            list.formats = formats;
            cliprdr->ServerFormatList(cliprdr, &list);
        } else if (line.rfind("PULL_FILES ", 0) == 0) {
            std::istringstream words(line.substr(11));
            words >> session.pullFolder >> session.pullChunk;
            session.pendingFormat = session.clientFileFormat;
            CLIPRDR_FORMAT_DATA_REQUEST request{};
            request.msgType = CB_FORMAT_DATA_REQUEST;
            request.requestedFormatId = session.clientFileFormat;
            request.dataLen = 4;
            cliprdr->ServerFormatDataRequest(cliprdr, &request);
        } else if (line == "REQUEST_TEXT") {
            session.pendingFormat = 13;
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
            cliprdr->ClientFileContentsRequest = clientFileContentsRequest;
            cliprdr->ClientFileContentsResponse = clientFileContentsResponse;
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
