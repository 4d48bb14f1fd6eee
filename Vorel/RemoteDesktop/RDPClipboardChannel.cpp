/*
 * Carries clipboard text and files between the bridge and FreeRDP's clipboard channel, in the
 * directions the mode allows. A local change sends out a list of formats, and the data follows
 * when the server asks for it. A list from the server leads to one data request, whose answer is
 * either text or a file list; the files are then pulled chunk by chunk into a folder and put on
 * the local clipboard. send() takes the engine's I/O lock and then mutex_, so it must not be
 * called with mutex_ held. Clipboard writes and listener changes are queued to the main thread.
 */
#include "RemoteDesktop/RDPClipboardChannel.h"

#include "Core/Log.h"
#include "Core/QueuedCall.h"
#include "RemoteDesktop/RDPClipboardBridge.h"
#include "RemoteDesktop/RDPClipboardFolder.h"
#include "RemoteDesktop/RDPFileDescriptorList.h"
#include "RemoteDesktop/VorelRDPClient.h"

#include <freerdp/channels/cliprdr.h>
#include <freerdp/client/cliprdr.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtEndian>

#include <mutex>

namespace vorel {

namespace {

constexpr UINT32 formatUnicodeText = 13;
constexpr UINT32 formatText = 1;
// These two ids are this side's own choice for its named formats. The server may number its
// formats differently, so its file list is recognised by name.
constexpr UINT32 formatFileGroup = 0xC100;
constexpr UINT32 formatFileContents = 0xC101;
const char* const fileGroupName = "FileGroupDescriptorW";

// The clipboard channel of one engine. FreeRDP calls it on the clipboard
// channel's thread; local changes come from the main thread through the
// bridge. Every message to FreeRDP goes out under the engine's I/O lock.
class CliprdrChannel final : public RDPClipboardChannel, public std::enable_shared_from_this<CliprdrChannel> {
public:
    CliprdrChannel(const std::shared_ptr<VorelRDPClient>& engine, RDPClipboardMode mode, RDPClipboardBridge* bridge,
        std::shared_ptr<RDPClipboardFolder> folder)
        : engine_(engine), mode_(mode), bridge_(bridge), bridgeGuard_(bridge), folder_(std::move(folder))
    {
    }

    ~CliprdrChannel() override { stop(); }

    void attach(CliprdrClientContext* context) override
    {
        {
            std::lock_guard lock(mutex_);
            context_ = context;
        }
        // The callbacks are plain functions and find this object through custom. It is a bare
        // pointer, so detach() has to clear it before the channel is destroyed if callbacks can
        // still come.
        context->custom = this;
        context->MonitorReady = monitorReady;
        // Nothing here depends on the server's capabilities, so they are accepted unread.
        context->ServerCapabilities = [](CliprdrClientContext*, const CLIPRDR_CAPABILITIES*) -> UINT { return CHANNEL_RC_OK; };
        context->ServerFormatList = serverFormatList;
        context->ServerFormatListResponse = [](CliprdrClientContext*, const CLIPRDR_FORMAT_LIST_RESPONSE*) -> UINT { return CHANNEL_RC_OK; };
        context->ServerFormatDataRequest = serverFormatDataRequest;
        context->ServerFormatDataResponse = serverFormatDataResponse;
        context->ServerFileContentsRequest = serverFileContentsRequest;
        context->ServerFileContentsResponse = serverFileContentsResponse;
    }

    void detach() override
    {
        std::lock_guard lock(mutex_);
        // From here on callbacks that look up the channel find null and return at once, and send()
        // reports an error.
        if (context_) context_->custom = nullptr;
        context_ = nullptr;
    }

    void stop() override
    {
        QPointer<RDPClipboardBridge> bridge = bridgeGuard_;
        // The exchange lets one caller take the id, so the destructor's second stop() does
        // nothing. Zero can stand for no listener because the bridge counts from 1.
        int id = listenerId_.exchange(0);
        if (id && bridge)
            queueOnMainThread(bridge, [bridge, id] { if (bridge) bridge->removeListener(id); });
    }

private:
    static CliprdrChannel* of(CliprdrClientContext* context) { return static_cast<CliprdrChannel*>(context->custom); }

    // The mode is fixed at creation, so this and takesRemote() can be read on either thread
    // without a lock.
    bool offersLocal() const { return mode_ == RDPClipboardMode::bidirectional || mode_ == RDPClipboardMode::toRemote; }
    bool takesRemote() const { return mode_ == RDPClipboardMode::bidirectional || mode_ == RDPClipboardMode::toLocal; }

    // Runs a send under the engine's lock while the channel is open.
    template <typename Send>
    UINT send(Send&& sendWith)
    {
        // Holding the engine here keeps it alive until the send is over.
        auto engine = engine_.lock();
        if (!engine) return ERROR_INTERNAL_ERROR;
        // Taken before the context is read, so a channel detached while this thread waited for the
        // lock is noticed. mutex_ is released again before FreeRDP is called.
        std::lock_guard io(engine->ioLock());
        CliprdrClientContext* context;
        {
            std::lock_guard lock(mutex_);
            context = context_;
        }
        if (!context) return ERROR_INTERNAL_ERROR;
        return sendWith(context);
    }

    // --- local side ---
    static UINT monitorReady(CliprdrClientContext* context, const CLIPRDR_MONITOR_READY*)
    {
        CliprdrChannel* self = of(context);
        if (!self) return CHANNEL_RC_OK;
        // The protocol wants the client's capabilities ahead of its first format list.
        self->sendCapabilities();
        self->announceLocalClipboard();
        return CHANNEL_RC_OK;
    }

    // The first format list goes out from the main thread right after the
    // channel starts listening there, so no local change falls between the
    // two.
    void announceLocalClipboard()
    {
        // With nothing to offer there are no local changes to hear of, so an empty list goes out
        // directly from this thread.
        if (!offersLocal() || !bridge_) {
            sendFormatList();
            return;
        }
        // The queued call must not keep the channel alive, nor use it after it is gone.
        std::weak_ptr<CliprdrChannel> weak = weak_from_this();
        QPointer<RDPClipboardBridge> bridge = bridgeGuard_;
        queueOnMainThread(bridge, [weak, bridge] {
            auto self = weak.lock();
            if (!bridge || !self) return;
            // If the server reports ready again, the listener is already there and just a new list
            // is sent.
            if (!self->listenerId_)
                self->listenerId_ = bridge->addListener([weak] {
                    if (auto channel = weak.lock()) channel->sendFormatList();
                });
            self->sendFormatList();
        });
    }

    void sendCapabilities()
    {
        CLIPRDR_GENERAL_CAPABILITY_SET general{};
        general.capabilitySetType = CB_CAPSTYPE_GENERAL;
        // The set's size in bytes: 2 for the type, 2 for the length, 4 for the version and 4 for
        // the flags.
        general.capabilitySetLength = 12;
        general.version = CB_CAPS_VERSION_2;
        // Long names are needed because the file formats go by name. The other two flags announce
        // that file contents are sent as streams and that descriptors carry no source paths.
        general.generalFlags = CB_USE_LONG_FORMAT_NAMES | CB_STREAM_FILECLIP_ENABLED | CB_FILECLIP_NO_FILE_PATHS;
        CLIPRDR_CAPABILITIES caps{};
        caps.cCapabilitiesSets = 1;
        caps.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
        send([&](CliprdrClientContext* c) { return c->ClientCapabilities(c, &caps); });
    }

    void sendFormatList()
    {
        // Remote-to-local only: the server is told this side holds nothing.
        RDPClipboardSnapshot snapshot;
        if (offersLocal() && bridge_) snapshot = bridge_->snapshot();
        {
            std::lock_guard lock(mutex_);
            // The server later asks for files by their index in this list, so it is kept as
            // announced and does not follow the clipboard until the next list is sent.
            advertisedFiles_ = snapshot.files;
        }
        std::vector<CLIPRDR_FORMAT> formats;
        // The format record takes a non-const char pointer, so the names are copied into local
        // buffers that last until the send below.
        QByteArray groupName(fileGroupName);
        QByteArray contentsName("FileContents");
        if (!snapshot.files.isEmpty()) {
            formats.push_back(CLIPRDR_FORMAT{formatFileGroup, groupName.data()});
            formats.push_back(CLIPRDR_FORMAT{formatFileContents, contentsName.data()});
        }
        // A standard format needs no name, its id says enough.
        if (snapshot.text) formats.push_back(CLIPRDR_FORMAT{formatUnicodeText, nullptr});
        CLIPRDR_FORMAT_LIST list{};
        list.msgType = CB_FORMAT_LIST;
        list.numFormats = UINT32(formats.size());
        list.formats = formats.empty() ? nullptr : formats.data();
        send([&](CliprdrClientContext* c) { return c->ClientFormatList(c, &list); });
    }

    static UINT serverFormatDataRequest(CliprdrClientContext* context, const CLIPRDR_FORMAT_DATA_REQUEST* request)
    {
        CliprdrChannel* self = of(context);
        if (!self) return CHANNEL_RC_OK;
        QByteArray data;
        // Stays false for an unknown format, for missing content or when the mode offers nothing;
        // the server then gets a failure answer instead of none.
        bool ok = false;
        if (self->offersLocal() && self->bridge_) {
            if (request->requestedFormatId == formatUnicodeText) {
                const auto text = self->bridge_->snapshot().text;
                if (text && !text->isEmpty()) {
                    // UTF-16 takes two bytes per unit and the format ends with a zero unit, so
                    // "Hi" is sent as 4 + 2 = 6 bytes.
                    data = QByteArray(reinterpret_cast<const char*>(text->utf16()), text->size() * 2);
                    data.append(2, '\0');
                    ok = true;
                }
            } else if (request->requestedFormatId == formatFileGroup) {
                std::lock_guard lock(self->mutex_);
                if (!self->advertisedFiles_.isEmpty()) {
                    // Built from the announced list, so the positions match the indexes of later
                    // contents requests. The lock ends with this branch, before send() needs it.
                    data = RDPFileDescriptorList::build(self->advertisedFiles_);
                    ok = true;
                }
            }
        }
        CLIPRDR_FORMAT_DATA_RESPONSE response{};
        response.msgType = CB_FORMAT_DATA_RESPONSE;
        response.msgFlags = ok ? CB_RESPONSE_OK : CB_RESPONSE_FAIL;
        response.dataLen = ok ? UINT32(data.size()) : 0;
        response.requestedFormatData = ok ? reinterpret_cast<const BYTE*>(data.constData()) : nullptr;
        return self->send([&](CliprdrClientContext* c) { return c->ClientFormatDataResponse(c, &response); });
    }

    static UINT serverFileContentsRequest(CliprdrClientContext* context, const CLIPRDR_FILE_CONTENTS_REQUEST* request)
    {
        CliprdrChannel* self = of(context);
        if (!self) return CHANNEL_RC_OK;
        std::optional<RDPClipboardFileEntry> entry;
        if (self->offersLocal()) {
            std::lock_guard lock(self->mutex_);
            // The index comes from the server and may be out of range; then entry stays empty and
            // the answer is a failure. The entry is copied so the file can be read without the
            // lock.
            if (request->listIndex < quint32(self->advertisedFiles_.size()))
                entry = self->advertisedFiles_[qsizetype(request->listIndex)];
        }
        QByteArray data;
        bool ok = false;
        if (entry && (request->dwFlags & FILECONTENTS_SIZE)) {
            data = QByteArray(8, '\0');
            // The size is sent as 8 bytes, lowest first: 258 becomes 02 01 and six zeros.
            qToLittleEndian<quint64>(entry->size, data.data());
            ok = true;
        } else if (entry && (request->dwFlags & FILECONTENTS_RANGE) && !entry->dir) {
            QFile file(entry->path);
            if (file.open(QIODevice::ReadOnly)) {
                // The position arrives in two halves: high 1 and low 5 mean byte 4294967301.
                const quint64 position = (quint64(request->nPositionHigh) << 32) | request->nPositionLow;
                // Never more than asked for, and never more than one chunk's cap.
                const qint64 want = qint64(std::min(request->cbRequested, maxFileChunk));
                if (file.seek(qint64(position))) {
                    // Near the end of the file this gives fewer bytes than wanted, and the
                    // response reports the number really read.
                    data = file.read(want);
                    ok = true;
                }
            }
        }
        CLIPRDR_FILE_CONTENTS_RESPONSE response{};
        response.msgType = CB_FILECONTENTS_RESPONSE;
        response.msgFlags = ok ? CB_RESPONSE_OK : CB_RESPONSE_FAIL;
        // Returned unchanged so the server can match the answer to its request.
        response.streamId = request->streamId;
        response.cbRequested = ok ? UINT32(data.size()) : 0;
        // The length also counts the 4 byte stream id ahead of the data, so 100 bytes of content
        // give 104.
        response.dataLen = response.cbRequested + 4;
        response.requestedData = ok ? reinterpret_cast<const BYTE*>(data.constData()) : nullptr;
        return self->send([&](CliprdrClientContext* c) { return c->ClientFileContentsResponse(c, &response); });
    }

    // --- remote side ---
    static UINT serverFormatList(CliprdrClientContext* context, const CLIPRDR_FORMAT_LIST* list)
    {
        CliprdrChannel* self = of(context);
        if (!self) return CHANNEL_RC_OK;
        CLIPRDR_FORMAT_LIST_RESPONSE answer{};
        answer.msgType = CB_FORMAT_LIST_RESPONSE;
        answer.msgFlags = CB_RESPONSE_OK;
        // The list is acknowledged in every mode, before any data is requested.
        self->send([&](CliprdrClientContext* c) { return c->ClientFormatListResponse(c, &answer); });
        bool text = false;
        UINT32 fileFormat = 0;
        for (UINT32 i = 0; i < list->numFormats; ++i) {
            const CLIPRDR_FORMAT& f = list->formats[i];
            // Either text format counts, but the request below asks for the Unicode one in both
            // cases.
            if (f.formatId == formatUnicodeText || f.formatId == formatText) text = true;
            // Standard formats may come without a name, hence the null check before the
            // comparison.
            if (f.formatName && strcmp(f.formatName, fileGroupName) == 0) fileFormat = f.formatId;
        }
        {
            std::lock_guard lock(self->mutex_);
            // Also stored when it is 0, so an id from an earlier list does not linger.
            self->serverFileFormat_ = fileFormat;
        }
        // Local-to-remote only: the server's data is never asked for.
        if (!self->takesRemote()) return CHANNEL_RC_OK;
        // Files win over text when the server offers both.
        if (fileFormat)
            self->requestFormat(fileFormat);
        else if (text)
            self->requestFormat(formatUnicodeText);
        return CHANNEL_RC_OK;
    }

    void requestFormat(UINT32 format)
    {
        {
            std::lock_guard lock(mutex_);
            // The response does not say which format it holds, so this is noted before the request
            // leaves.
            pendingFormat_ = format;
        }
        CLIPRDR_FORMAT_DATA_REQUEST request{};
        request.msgType = CB_FORMAT_DATA_REQUEST;
        request.requestedFormatId = format;
        send([&](CliprdrClientContext* c) { return c->ClientFormatDataRequest(c, &request); });
    }

    static UINT serverFormatDataResponse(CliprdrClientContext* context, const CLIPRDR_FORMAT_DATA_RESPONSE* response)
    {
        CliprdrChannel* self = of(context);
        if (!self || !self->takesRemote()) return CHANNEL_RC_OK;
        // A refused or empty answer ends the paste and leaves the local clipboard as it was.
        if (!(response->msgFlags & CB_RESPONSE_OK) || response->dataLen == 0 || !response->requestedFormatData)
            return CHANNEL_RC_OK;
        const QByteArray data(reinterpret_cast<const char*>(response->requestedFormatData), qsizetype(response->dataLen));
        bool files;
        {
            std::lock_guard lock(self->mutex_);
            // Without the test for 0, two unset ids would compare equal and text would be read as
            // a file list.
            files = self->pendingFormat_ != 0 && self->pendingFormat_ == self->serverFileFormat_;
        }
        if (files)
            self->startPull(data);
        else
            self->takeText(data);
        return CHANNEL_RC_OK;
    }

    void takeText(const QByteArray& data)
    {
        // An odd number of bytes cannot be UTF-16, so such data is dropped whole.
        if (data.size() % 2 != 0 || !bridge_) return;
        QString text(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2);
        // Takes out the terminator and any other zero unit: 6 bytes holding "Hi" are 3 units and
        // leave 2.
        text.remove(QChar(u'\0'));
        QPointer<RDPClipboardBridge> bridge = bridgeGuard_;
        queueOnMainThread(bridge, [bridge, text] { if (bridge) bridge->putRemoteText(text); });
    }

    void startPull(const QByteArray& data)
    {
        const auto entries = RDPFileDescriptorList::parse(data);
        if (!entries) return;
        const QString folder = folder_->freshPasteFolder();
        if (folder.isEmpty()) return;
        // A new file list replaces a pull that is still under way.
        pull_ = entries;
        pullIndex_ = 0;
        pullDir_ = folder;
        pullPaths_.clear();
        pullNext();
    }

    void pullNext()
    {
        pullFile_.reset();
        // Folders, empty files and files that could not be opened are dealt with inside the loop.
        // The first file that needs data leaves it, and serverFileContentsResponse() carries on
        // from there.
        while (pull_ && pullIndex_ < pull_->size()) {
            const RDPClipboardFileEntry& e = (*pull_)[pullIndex_];
            const QString target = pullDir_ + u'/' + e.name;
            if (e.dir) {
                QDir().mkpath(target);
            } else {
                // The parent is made here too, since the list may name a file before its folder.
                QDir().mkpath(QFileInfo(target).path());
                pullFile_ = std::make_unique<QFile>(target);
                if (!pullFile_->open(QIODevice::WriteOnly | QIODevice::Truncate)) pullFile_.reset();
            }
            // Just top-level entries go on the clipboard: for "docs" and "docs/a.txt" that is
            // "docs", which brings its contents along.
            if (!e.name.contains(u'/')) pullPaths_ << target;
            // An empty file needs no request, because opening it has already created it.
            if (!e.dir && e.size > 0 && pullFile_) {
                pullOffset_ = 0;
                requestChunk();
                return;
            }
            pullFile_.reset();
            ++pullIndex_;
        }
        finishPull();
    }

    void requestChunk()
    {
        const RDPClipboardFileEntry& e = (*pull_)[pullIndex_];
        CLIPRDR_FILE_CONTENTS_REQUEST request{};
        request.msgType = CB_FILECONTENTS_REQUEST;
        // Each request gets a new id, which is how a late answer to an earlier one is told apart.
        request.streamId = ++pullStreamId_;
        request.listIndex = UINT32(pullIndex_);
        request.dwFlags = FILECONTENTS_RANGE;
        // The 64-bit offset is sent in two halves, so 4294967301 goes out as low 5 and high 1.
        request.nPositionLow = UINT32(pullOffset_ & 0xFFFFFFFFu);
        request.nPositionHigh = UINT32(pullOffset_ >> 32);
        // The last chunk is cut to what is left; with a chunk of 100, a file of 250 bytes is asked
        // for as 100, 100 and 50. The subtraction is unsigned, so the offset must not exceed the
        // size.
        request.cbRequested = UINT32(std::min<quint64>(pullChunk, e.size - pullOffset_));
        send([&](CliprdrClientContext* c) { return c->ClientFileContentsRequest(c, &request); });
    }

    static UINT serverFileContentsResponse(CliprdrClientContext* context, const CLIPRDR_FILE_CONTENTS_RESPONSE* response)
    {
        CliprdrChannel* self = of(context);
        // Answers that arrive after the pull has ended are dropped here.
        if (!self || !self->pull_ || self->pullIndex_ >= self->pull_->size()) return CHANNEL_RC_OK;
        // An answer to anything but the request in flight is ignored.
        if (response->streamId != self->pullStreamId_) return CHANNEL_RC_OK;
        const RDPClipboardFileEntry& e = (*self->pull_)[self->pullIndex_];
        if ((response->msgFlags & CB_RESPONSE_OK) && response->requestedData && response->cbRequested > 0 && self->pullFile_) {
            // A file is never written past its declared size.
            const quint64 take = std::min<quint64>(response->cbRequested, e.size - self->pullOffset_);
            self->pullFile_->write(reinterpret_cast<const char*>(response->requestedData), qint64(take));
            self->pullOffset_ += take;
            if (self->pullOffset_ < e.size) {
                // One chunk is in flight at a time: the next is requested once the last is
                // written, and the file stays open in between.
                self->requestChunk();
                return CHANNEL_RC_OK;
            }
        }
        // Reached when the file has its full size, but also when the server refused or sent
        // nothing; in each case the pull moves on to the next entry.
        ++self->pullIndex_;
        self->pullNext();
        return CHANNEL_RC_OK;
    }

    void finishPull()
    {
        const QStringList paths = pullPaths_;
        // With no pull set, later contents answers are ignored. The paths were copied first
        // because the queued call needs them after the list is cleared.
        pull_.reset();
        pullPaths_.clear();
        if (paths.isEmpty() || !bridge_) return;
        log::write(log::Tag::rdp, QStringLiteral("pasted %1 file(s) from remote").arg(paths.size()));
        QPointer<RDPClipboardBridge> bridge = bridgeGuard_;
        queueOnMainThread(bridge, [bridge, paths] { if (bridge) bridge->putRemoteFiles(paths); });
    }

    // Weak, so the channel does not keep its engine alive; sends fail once the engine is gone.
    std::weak_ptr<VorelRDPClient> engine_;
    const RDPClipboardMode mode_;
    // snapshot() is called through this pointer on the channel's thread, so the bridge has to live
    // as long as callbacks can arrive.
    RDPClipboardBridge* const bridge_;
    // Made once, with the channel: a guarded pointer first made on the channel's thread could race the bridge's
    // deletion on the main thread. Copies of this one only count up a reference block it keeps alive.
    const QPointer<RDPClipboardBridge> bridgeGuard_;
    // Guards the context, the announced files and the two format ids below.
    std::mutex mutex_;
    CliprdrClientContext* context_ = nullptr;
    QList<RDPClipboardFileEntry> advertisedFiles_;
    UINT32 serverFileFormat_ = 0;
    UINT32 pendingFormat_ = 0;
    // Atomic because the main thread sets it while stop() may run on another thread.
    std::atomic<int> listenerId_{0};

    // The pull of pasted remote files: only the channel thread touches it.
    std::shared_ptr<RDPClipboardFolder> folder_;
    std::optional<QList<RDPClipboardFileEntry>> pull_;
    qsizetype pullIndex_ = 0;
    quint64 pullOffset_ = 0;
    std::unique_ptr<QFile> pullFile_;
    QString pullDir_;
    QStringList pullPaths_;
    // Not reset between pulls, so an answer meant for a replaced pull does not match the new one's
    // requests.
    UINT32 pullStreamId_ = 0;
};

} // namespace

std::shared_ptr<RDPClipboardChannel> RDPClipboardChannel::create(const std::shared_ptr<VorelRDPClient>& engine,
    RDPClipboardMode mode, RDPClipboardBridge* bridge, std::shared_ptr<RDPClipboardFolder> folder)
{
    // A null result means there is no clipboard sharing, so callers must check for it. The rest of
    // the channel relies on the folder being set.
    if (mode == RDPClipboardMode::disabled || !bridge || !folder) return nullptr;
    // The channel must be owned by a shared_ptr, or weak_from_this() would give an empty pointer
    // and the queued call would do nothing.
    return std::make_shared<CliprdrChannel>(engine, mode, bridge, std::move(folder));
}

} // namespace vorel
