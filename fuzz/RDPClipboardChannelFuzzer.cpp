// The clipboard channel as a server drives it: format lists, data answers
// (UTF-16 text and file lists), file-contents chunks, and the server's own
// requests for what this side offers, in any order and with any content, as
// FreeRDP hands them over after reading the channel's PDUs. The channel's
// answers go back to FreeRDP's send functions, which here only note the
// stream a file-contents request asked for, so the next chunk can answer it.
// Nothing may crash or read outside what the server sent, and no pasted file
// may land outside the paste folder.

#include "FuzzQuiet.h"
#include "FuzzInput.h"
#include "RemoteDesktop/RDPClipboardBridge.h"
#include "RemoteDesktop/RDPClipboardChannel.h"
#include "RemoteDesktop/RDPClipboardFolder.h"
#include "RemoteDesktop/RDPEngineOptions.h"
#include "RemoteDesktop/VorelRDPClient.h"

#include <freerdp/channels/cliprdr.h>
#include <freerdp/client/cliprdr.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A private temporary folder (the paste folder's root lives in it) and a
// local clipboard that offers text and one file, so the server's requests
// for local data have something to ask for.
struct Environment {
    Environment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        // Qt's runtime folder would otherwise be made in the temporary folder too.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        app = std::make_unique<QGuiApplication>(argc, argv);
        QFile local(dir.path() + QStringLiteral("/offered.txt"));
        if (!local.open(QIODevice::WriteOnly)) std::abort();
        local.write(QByteArray(100000, 'x'));
        local.close();
        bridge = std::make_unique<vorel::RDPClipboardBridge>();
    }

    // What each input starts from: pasted text or files of the last one are gone.
    void offerLocal() const
    {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("local text"));
        data->setUrls({QUrl::fromLocalFile(dir.path() + QStringLiteral("/offered.txt"))});
        QGuiApplication::clipboard()->setMimeData(data);
    }

    QTemporaryDir runtime;
    QTemporaryDir dir;
    int argc = 1;
    char name[32] = "rdp_clipboard_channel_fuzzer";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<vorel::RDPClipboardBridge> bridge;
};

// What the channel last asked FreeRDP to send that the server's next message refers to.
struct Sent {
    UINT32 fileStream = 0;
};
Sent sent;

void installSends(CliprdrClientContext& context)
{
    context.ClientCapabilities = [](CliprdrClientContext*, const CLIPRDR_CAPABILITIES*) -> UINT { return CHANNEL_RC_OK; };
    context.ClientFormatList = [](CliprdrClientContext*, const CLIPRDR_FORMAT_LIST*) -> UINT { return CHANNEL_RC_OK; };
    context.ClientFormatListResponse = [](CliprdrClientContext*, const CLIPRDR_FORMAT_LIST_RESPONSE*) -> UINT {
        return CHANNEL_RC_OK;
    };
    context.ClientFormatDataRequest = [](CliprdrClientContext*, const CLIPRDR_FORMAT_DATA_REQUEST*) -> UINT {
        return CHANNEL_RC_OK;
    };
    context.ClientFormatDataResponse = [](CliprdrClientContext*, const CLIPRDR_FORMAT_DATA_RESPONSE* response) -> UINT {
        if (response->dataLen && !response->requestedFormatData) std::abort();
        return CHANNEL_RC_OK;
    };
    context.ClientFileContentsRequest = [](CliprdrClientContext*, const CLIPRDR_FILE_CONTENTS_REQUEST* request) -> UINT {
        sent.fileStream = request->streamId;
        if (request->cbRequested > vorel::RDPClipboardChannel::pullChunk) std::abort();
        return CHANNEL_RC_OK;
    };
    context.ClientFileContentsResponse = [](CliprdrClientContext*, const CLIPRDR_FILE_CONTENTS_RESPONSE* response) -> UINT {
        if (response->cbRequested > vorel::RDPClipboardChannel::maxFileChunk) std::abort();
        return CHANNEL_RC_OK;
    };
}

// Everything in the temporary folder is the offered file or inside the paste folders' root.
void requireNothingOutsidePasteRoot(const Environment& environment)
{
    const QString root = vorel::RDPClipboardFolder::root();
    QDirIterator it(environment.dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == root || path.startsWith(root + u'/')) continue;
        if (path == environment.dir.path() + QStringLiteral("/offered.txt")) continue;
        std::fprintf(stderr, "written outside the paste folders: %s\n", qPrintable(path));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vorel::fuzz::quietLogging();
    // FreeRDP's own log says why it refused each odd input; read before its first use.
    qputenv("WLOG_LEVEL", "OFF");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Environment environment;
    environment.offerLocal();
    vorel::fuzz::FuzzInput in(data, size);
    static const vorel::RDPClipboardMode modes[] = {vorel::RDPClipboardMode::bidirectional,
        vorel::RDPClipboardMode::toLocal, vorel::RDPClipboardMode::toRemote};
    const auto engine = std::make_shared<vorel::VorelRDPClient>(vorel::RDPEngineOptions{});
    auto folder = std::make_shared<vorel::RDPClipboardFolder>();
    auto channel = vorel::RDPClipboardChannel::create(engine, modes[in.byte() % 3], environment.bridge.get(), folder);
    CliprdrClientContext context{};
    installSends(context);
    sent = {};
    channel->attach(&context);

    for (int step = 0; step < 64 && !in.empty(); ++step) {
        switch (in.byte() % 6) {
        case 0: { // the server's format list
            const int count = in.byte() % 6;
            std::vector<std::string> names(count);
            std::vector<CLIPRDR_FORMAT> formats(count);
            for (int i = 0; i < count; ++i) {
                const std::uint8_t pick = in.byte();
                static const UINT32 ids[] = {1, 13, 0xC100, 0xC101, 0xC0FF};
                formats[i].formatId = pick & 0x80 ? in.number(4) : ids[pick % 5];
                if (pick & 0x40) {
                    const auto name = vorel::fuzz::copied(in.take(in.byte() % 32));
                    names[i].assign(name.begin(), name.end());
                    // FreeRDP's names are C strings: a NUL inside ends them.
                    names[i] = names[i].c_str();
                    if (pick & 0x20) names[i] = "FileGroupDescriptorW";
                    formats[i].formatName = names[i].data();
                }
            }
            CLIPRDR_FORMAT_LIST list{};
            list.msgType = CB_FORMAT_LIST;
            list.numFormats = UINT32(count);
            list.formats = formats.empty() ? nullptr : formats.data();
            context.ServerFormatList(&context, &list);
            break;
        }
        case 1: { // data answering the channel's request: UTF-16 text or a file list
            const std::uint8_t flags = in.byte();
            const auto bytes = vorel::fuzz::copied(in.take(in.number(2) % 4096));
            CLIPRDR_FORMAT_DATA_RESPONSE response{};
            response.msgType = CB_FORMAT_DATA_RESPONSE;
            response.msgFlags = flags % 4 ? CB_RESPONSE_OK : CB_RESPONSE_FAIL;
            response.dataLen = UINT32(bytes.size());
            response.requestedFormatData = bytes.empty() ? nullptr : bytes.data();
            context.ServerFormatDataResponse(&context, &response);
            break;
        }
        case 2: { // a chunk of a pasted file
            const std::uint8_t flags = in.byte();
            const auto bytes = vorel::fuzz::copied(in.take(in.number(2) % 8192));
            CLIPRDR_FILE_CONTENTS_RESPONSE response{};
            response.msgType = CB_FILECONTENTS_RESPONSE;
            response.msgFlags = flags % 4 ? CB_RESPONSE_OK : CB_RESPONSE_FAIL;
            response.streamId = flags & 0x80 ? in.number(4) : sent.fileStream;
            response.cbRequested = UINT32(bytes.size());
            response.dataLen = response.cbRequested + 4;
            response.requestedData = bytes.empty() ? nullptr : bytes.data();
            context.ServerFileContentsResponse(&context, &response);
            break;
        }
        case 3: { // the server asks for this side's data
            CLIPRDR_FORMAT_DATA_REQUEST request{};
            request.msgType = CB_FORMAT_DATA_REQUEST;
            const std::uint8_t pick = in.byte();
            request.requestedFormatId = pick & 0x80 ? in.number(4) : (pick % 2 ? 13 : 0xC100);
            context.ServerFormatDataRequest(&context, &request);
            break;
        }
        case 4: { // the server reads a file this side offered
            CLIPRDR_FILE_CONTENTS_REQUEST request{};
            request.msgType = CB_FILECONTENTS_REQUEST;
            request.streamId = in.number(4);
            request.listIndex = in.byte() % 4 ? 0 : in.number(4);
            request.dwFlags = in.byte() % 4;
            request.nPositionLow = in.number(4);
            request.nPositionHigh = in.byte() % 4 ? 0 : in.number(4);
            request.cbRequested = in.number(4);
            context.ServerFileContentsRequest(&context, &request);
            break;
        }
        default: {
            CLIPRDR_MONITOR_READY ready{};
            context.MonitorReady(&context, &ready);
            QCoreApplication::processEvents();
            break;
        }
        }
    }
    // What the channel queued for the main thread (remote text and files for the clipboard).
    QCoreApplication::processEvents();
    requireNothingOutsidePasteRoot(environment);
    channel->detach();
    channel->stop();
    channel.reset();
    folder.reset();
    QCoreApplication::processEvents();
    return 0;
}
