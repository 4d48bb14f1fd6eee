/*
 * Runs one FreeRDP connection on a thread of its own. start() launches run(), which creates the
 * context, connects and then loops on FreeRDP's event handles; frames, cursors, certificate
 * questions and state changes leave through the on... callbacks, on the connection's side and not
 * on the caller's thread. Other threads send input and resizes under ioLock_, which guards
 * context_ and disp_ and is held while events are processed. stop() only asks for the end;
 * waitUntilFinished() tells when it has come.
 */
#include "RemoteDesktop/VorelRDPClient.h"

#include "Core/Log.h"
#include "RemoteDesktop/FreeRDPCompat.h"
#include "RemoteDesktop/RDPClipboardChannel.h"
#include "RemoteDesktop/RDPCursorImage.h"
#include "RemoteDesktop/RDPEngineSettings.h"

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/client.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/disp.h>
#include <freerdp/client/rdpgfx.h>
#include <freerdp/event.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <winpr/synch.h>

#include <vector>

namespace vorel {

namespace {

// FreeRDP's context with one pointer back to the engine that owns it.
struct EngineContext {
    // Must stay the first member: engineOf() casts FreeRDP's rdpContext pointer to EngineContext,
    // which works only while both start at the same address. FreeRDP allocates the whole struct,
    // by entry.ContextSize.
    rdpContext base;
    VorelRDPClient* engine;
};

// Gives null until run() has stored the engine, since FreeRDP zeroes a new context, so callbacks
// test the result.
VorelRDPClient* engineOf(rdpContext* context)
{
    return context ? reinterpret_cast<EngineContext*>(context)->engine : nullptr;
}

constexpr const char* displayControlChannel = "Microsoft::Windows::RDS::DisplayControl";
constexpr const char* graphicsChannel = "Microsoft::Windows::RDS::Graphics";

} // namespace

// Static functions with the C signatures FreeRDP expects, nested in the class so that they reach
// its members.
struct VorelRDPClient::Callbacks {
    // Runs inside freerdp_client_context_new, before run() has stored the engine, so it only fills
    // in the hooks that are called later.
    static BOOL clientNew(freerdp* instance, rdpContext*)
    {
        instance->PreConnect = preConnect;
        instance->PostConnect = postConnect;
        instance->PostDisconnect = postDisconnect;
        instance->VerifyCertificateEx = verifyCertificate;
        instance->VerifyChangedCertificateEx = verifyChangedCertificate;
        return TRUE;
    }
    static void clientFree(freerdp*, rdpContext*) {}

    // The provider has to be registered before the addins are loaded, because loading finds the
    // statically linked channels through it.
    static BOOL preConnect(freerdp* instance)
    {
        freerdp_register_addin_provider(freerdp_channels_load_static_addin_entry, 0);
        freerdp_client_load_addins(instance->context->channels, instance->context->settings);
        return TRUE;
    }

    // gdi_init comes first: it creates the framebuffer that the paint and resize callbacks work
    // on, in the pixel format onFrame receives. FALSE makes the connect fail.
    static BOOL postConnect(freerdp* instance)
    {
        rdpContext* context = instance->context;
        VorelRDPClient* engine = engineOf(context);
        if (!gdi_init(instance, PIXEL_FORMAT_BGRA32)) return FALSE;
        rdpPointer pointer{};
        // FreeRDP allocates this many bytes for each cursor and copies the struct when it is
        // registered, so a local is enough. New and Free have nothing to do because pointerSet
        // decodes the image each time.
        pointer.size = sizeof(rdpPointer);
        pointer.New = [](rdpContext*, rdpPointer*) -> BOOL { return TRUE; };
        pointer.Free = [](rdpContext*, rdpPointer*) {};
        pointer.Set = pointerSet;
        pointer.SetNull = pointerSetNull;
        pointer.SetDefault = pointerSetDefault;
        pointer.SetPosition = [](rdpContext*, UINT32, UINT32) -> BOOL { return TRUE; };
        graphics_register_pointer(context->graphics, &pointer);
        context->update->EndPaint = endPaint;
        context->update->DesktopResize = desktopResize;
        if (engine && context->gdi) {
            engine->desktopWidth_ = context->gdi->width;
            engine->desktopHeight_ = context->gdi->height;
        }
        return TRUE;
    }

    static void postDisconnect(freerdp* instance) { gdi_free(instance); }

    // Hands a finished paint to onFrame with the rectangle that changed. The buffer belongs to gdi
    // and is drawn into again by the next paint, so a receiver must copy what it keeps before it
    // returns.
    static BOOL endPaint(rdpContext* context)
    {
        VorelRDPClient* engine = engineOf(context);
        rdpGdi* gdi = context->gdi;
        if (!engine || !gdi || !gdi->primary || !gdi->primary->hdc || !gdi->primary->hdc->hwnd) return TRUE;
        // FreeRDP notes every area it draws in the primary buffer; a paint
        // that drew nothing is no frame. The notes are cleared here, once
        // read, or their list would grow for the whole session.
        HGDI_WND window = gdi->primary->hdc->hwnd;
        const bool drawn = window->invalid && !window->invalid->null;
        const QRect changed = drawn ? QRect(window->invalid->x, window->invalid->y, window->invalid->w, window->invalid->h)
                                    : QRect();
        // Marks the area empty, so the next paint starts a new rectangle instead of growing this
        // one, which was already copied into changed.
        if (window->invalid) window->invalid->null = TRUE;
        window->ninvalid = 0;
        if (drawn && gdi->primary_buffer && engine->onFrame)
            engine->onFrame(gdi->primary_buffer, gdi->width, gdi->height, gdi->stride, changed);
        return TRUE;
    }

    // The settings already hold the new size here. The engine's size follows only after gdi_resize
    // succeeded, so it keeps matching the buffer.
    static BOOL desktopResize(rdpContext* context)
    {
        VorelRDPClient* engine = engineOf(context);
        if (!context->gdi) return FALSE;
        const UINT32 width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
        const UINT32 height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
        if (!gdi_resize(context->gdi, width, height)) return FALSE;
        if (engine) {
            engine->desktopWidth_ = width;
            engine->desktopHeight_ = height;
        }
        return TRUE;
    }

    // An image of a refused size, or one that cannot be decoded, leaves the present cursor in
    // place; TRUE keeps it from counting as a failed update.
    static BOOL pointerSet(rdpContext* context, const rdpPointer* pointer)
    {
        VorelRDPClient* engine = engineOf(context);
        if (!engine || !engine->onCursor) return TRUE;
        if (!isAcceptedCursorSize(pointer->width, pointer->height)) return TRUE;
        log::write(log::Tag::rdp, QStringLiteral("cursor %1x%2 hot=%3,%4 bpp=%5")
                                      .arg(pointer->width).arg(pointer->height).arg(pointer->xPos).arg(pointer->yPos)
                                      .arg(pointer->xorBpp));
        const gdiPalette* palette = context->gdi ? &context->gdi->palette : nullptr;
        const std::optional<RDPCursorData> cursor = decodeCursorImage(*pointer, palette);
        if (!cursor) return TRUE;
        engine->onCursor(*cursor);
        return TRUE;
    }

    // Hides the cursor by sending one transparent pixel, 1x1 at 4 bytes. Empty data would not do,
    // as pointerSetDefault uses that for the default cursor.
    static BOOL pointerSetNull(rdpContext* context)
    {
        VorelRDPClient* engine = engineOf(context);
        if (engine && engine->onCursor) engine->onCursor(RDPCursorData{QByteArray(4, '\0'), 1, 1, 0, 0});
        return TRUE;
    }

    static BOOL pointerSetDefault(rdpContext* context)
    {
        VorelRDPClient* engine = engineOf(context);
        if (engine && engine->onCursor) engine->onCursor(RDPCursorData{});
        return TRUE;
    }

    // What both certificate questions show of the certificate offered now.
    static RDPCertificateFacts certificateFacts(const char* host, UINT16 port, const char* subject,
        const char* issuer, const char* fingerprint, DWORD flags)
    {
        RDPCertificateFacts facts;
        facts.host = RDPCertificateQuestion::shown(host);
        facts.port = port;
        facts.subject = RDPCertificateQuestion::shown(subject);
        facts.issuer = RDPCertificateQuestion::shown(issuer);
        facts.fingerprint = RDPCertificateQuestion::shown(fingerprint);
        facts.flags = flags;
        return facts;
    }

    // Blocks the connect in askCertificate until the question is answered or the client is
    // stopped. FreeRDP reads 0 as a refusal, which is also the answer without an engine.
    static DWORD verifyCertificate(freerdp* instance, const char* host, UINT16 port, const char* commonName,
        const char* subject, const char* issuer, const char* fingerprint, DWORD flags)
    {
        VorelRDPClient* engine = engineOf(instance->context);
        if (!engine) return 0;
        RDPCertificateFacts facts = certificateFacts(host, port, subject, issuer, fingerprint, flags);
        facts.commonName = RDPCertificateQuestion::shown(commonName);
        const auto question = RDPCertificateQuestion::firstUse(facts);
        return question.resultFor(engine->askCertificate(question));
    }

    // Asks with the stored certificate's facts beside the new ones, so that the two can be
    // compared.
    static DWORD verifyChangedCertificate(freerdp* instance, const char* host, UINT16 port, const char*,
        const char* subject, const char* issuer, const char* fingerprint, const char* oldSubject,
        const char* oldIssuer, const char* oldFingerprint, DWORD flags)
    {
        VorelRDPClient* engine = engineOf(instance->context);
        if (!engine) return 0;
        RDPCertificateFacts facts = certificateFacts(host, port, subject, issuer, fingerprint, flags);
        facts.oldSubject = RDPCertificateQuestion::shown(oldSubject);
        facts.oldIssuer = RDPCertificateQuestion::shown(oldIssuer);
        facts.oldFingerprint = RDPCertificateQuestion::shown(oldFingerprint);
        const auto question = RDPCertificateQuestion::changedCertificate(facts);
        return question.resultFor(engine->askCertificate(question));
    }

    // pInterface has a different type for each channel, so the name has to be compared before the
    // cast.
    static void channelConnected(void* ctx, rdpcompat::ChannelEventArgsConnected* e)
    {
        auto* context = static_cast<rdpContext*>(ctx);
        VorelRDPClient* engine = engineOf(context);
        if (!engine || !e->name) return;
        log::write(log::Tag::rdp, QStringLiteral("channel connected: %1").arg(QString::fromUtf8(e->name)));
        if (strcmp(e->name, displayControlChannel) == 0) {
            // The context exists before the server has opened the channel;
            // layouts are sent once the server's capabilities arrived, and a
            // size asked for before then is sent at that moment.
            auto* disp = static_cast<DispClientContext*>(e->pInterface);
            disp->custom = engine;
            disp->DisplayControlCaps = displayControlCaps;
        } else if (strcmp(e->name, graphicsChannel) == 0) {
            if (context->gdi) gdi_graphics_pipeline_init(context->gdi, static_cast<RdpgfxClientContext*>(e->pInterface));
        } else if (strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
            if (engine->clipboard_) engine->clipboard_->attach(static_cast<CliprdrClientContext*>(e->pInterface));
        }
    }

    // disp_ is published before the pending size is read, while requestResize stores the size
    // before it looks at disp_. A size asked for at this very moment is therefore sent by one side
    // or the other. Zero means that none was asked for, as clampedResize gives at least 200.
    static UINT displayControlCaps(DispClientContext* disp, UINT32, UINT32, UINT32)
    {
        auto* engine = static_cast<VorelRDPClient*>(disp->custom);
        if (!engine) return CHANNEL_RC_OK;
        {
            std::lock_guard lock(engine->ioLock_);
            engine->disp_ = disp;
        }
        const quint32 w = engine->pendingW_;
        const quint32 h = engine->pendingH_;
        if (w && h) engine->requestResize(w, h);
        return CHANNEL_RC_OK;
    }

    static void channelDisconnected(void* ctx, rdpcompat::ChannelEventArgsDisconnected* e)
    {
        auto* context = static_cast<rdpContext*>(ctx);
        VorelRDPClient* engine = engineOf(context);
        if (!engine || !e->name) return;
        if (strcmp(e->name, displayControlChannel) == 0) {
            // Under the lock, a requestResize on another thread either finishes before the channel
            // goes or finds null. Clearing custom makes a late capability callback return early.
            std::lock_guard lock(engine->ioLock_);
            engine->disp_ = nullptr;
            static_cast<DispClientContext*>(e->pInterface)->custom = nullptr;
        } else if (strcmp(e->name, graphicsChannel) == 0) {
            if (context->gdi) gdi_graphics_pipeline_uninit(context->gdi, static_cast<RdpgfxClientContext*>(e->pInterface));
        } else if (strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
            if (engine->clipboard_) engine->clipboard_->detach();
        }
    }
};

VorelRDPClient::VorelRDPClient(RDPEngineOptions options) : options_(std::move(options)) {}

VorelRDPClient::~VorelRDPClient()
{
    running_ = false;
    if (thread_.joinable()) {
        // The loop holds the engine while it runs, so the last reference is
        // dropped either here after the loop ended or on the loop's own thread.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

QString VorelRDPClient::freerdpVersion() { return QString::fromUtf8(rdpcompat::libraryVersion()); }

// Only the first call does anything; a finished client cannot be started again. The client must
// already be owned by a shared_ptr, and the lambda's reference keeps it alive while run() works.
void VorelRDPClient::start()
{
    if (started_.exchange(true)) return;
    running_ = true;
    auto self = shared_from_this();
    thread_ = std::thread([self] { self->run(); });
}

// Does not wait for the thread. running_ is cleared before prompt_ is read, and askCertificate
// stores its prompt before it reads running_, so a question opening during a stop is withdrawn by
// one side or the other.
void VorelRDPClient::stop()
{
    running_ = false;
    std::shared_ptr<RDPCertificatePrompt> prompt;
    {
        std::lock_guard lock(promptMutex_);
        prompt = prompt_;
    }
    if (prompt) prompt->withdraw();
    {
        // Cuts a connect that is still waiting on the network short.
        std::lock_guard lock(ioLock_);
        if (context_) freerdp_abort_connect(context_->instance);
    }
    if (clipboard_) clipboard_->stop();
}

// True once the loop has ended, and at once for a client never started; false when the bound
// passes first.
bool VorelRDPClient::waitUntilFinished(std::chrono::milliseconds bound)
{
    std::unique_lock lock(finishMutex_);
    return finishedCondition_.wait_for(lock, bound, [this] { return finished_ || !started_; });
}

// Called from run(), so onState runs on the client's thread.
void VorelRDPClient::emitEvent(const RDPEngineEvent& event)
{
    if (onState) onState(event);
}

// Blocks the connection thread until there is an answer. With no receiver, or after a stop, the
// prompt is withdrawn instead of shown.
int VorelRDPClient::askCertificate(RDPCertificateQuestion question)
{
    auto prompt = std::make_shared<RDPCertificatePrompt>(std::move(question));
    {
        std::lock_guard lock(promptMutex_);
        prompt_ = prompt;
    }
    if (!running_ || !onCertificate)
        prompt->withdraw();
    else
        onCertificate(prompt);
    const int button = prompt->wait();
    {
        std::lock_guard lock(promptMutex_);
        prompt_.reset();
    }
    // A stop while the question was open wins over its answer.
    return running_ ? button : prompt->question().cancelButton;
}

// finished_ changes under finishMutex_, or a waiter could test it, miss the notification and sleep
// until its time is up.
void VorelRDPClient::finish()
{
    running_ = false;
    {
        std::lock_guard lock(finishMutex_);
        finished_ = true;
    }
    finishedCondition_.notify_all();
}

// Covers the connection from its context to the end event. Each way out calls finish(), without
// which waitUntilFinished would run to its bound.
void VorelRDPClient::run()
{
    emitEvent({RDPEngineState::connecting, {}, RDPEndReason::dropped});
    RDP_CLIENT_ENTRY_POINTS entry{};
    entry.Size = sizeof(RDP_CLIENT_ENTRY_POINTS);
    entry.Version = 1;
    entry.ContextSize = sizeof(EngineContext);
    entry.ClientNew = Callbacks::clientNew;
    entry.ClientFree = Callbacks::clientFree;
    rdpContext* context = freerdp_client_context_new(&entry);
    if (!context) {
        emitEvent({RDPEngineState::failed, QStringLiteral("context_new failed"), RDPEndReason::dropped});
        finish();
        return;
    }
    reinterpret_cast<EngineContext*>(context)->engine = this;
    {
        std::lock_guard lock(ioLock_);
        context_ = context;
    }
    PubSub_SubscribeChannelConnected(context->pubSub, Callbacks::channelConnected);
    PubSub_SubscribeChannelDisconnected(context->pubSub, Callbacks::channelDisconnected);
    RDPEngineSettings::apply(context->settings, options_, certificateFolder_);

    // Hides the context from the other threads: withInput and requestResize then find null and
    // send nothing. It has to come before the context is freed.
    auto release = [&] {
        {
            std::lock_guard lock(ioLock_);
            context_ = nullptr;
            disp_ = nullptr;
        }
        if (clipboard_) clipboard_->detach();
    };

    // Connecting runs without ioLock_, so that stop() can take it and abort. The test of running_
    // catches a stop that came before context_ was set.
    if (!running_ || !freerdp_connect(context->instance)) {
        emitEvent({RDPEngineState::failed, QStringLiteral("connection failed"), RDPEndReason::dropped});
        release();
        freerdp_client_context_free(context);
        finish();
        return;
    }
    emitEvent({RDPEngineState::connected, {}, RDPEndReason::dropped});

    std::vector<HANDLE> handles(64);
    // The wait is outside the lock, which lets other threads send input meanwhile. Its limit of
    // 100 ms makes a quiet connection look at running_ again after a stop.
    while (running_ && !rdpcompat::shallDisconnect(context)) {
        const DWORD count = freerdp_get_event_handles(context, handles.data(), DWORD(handles.size()));
        if (count == 0) break;
        if (WaitForMultipleObjects(count, handles.data(), FALSE, 100) == WAIT_FAILED) break;
        std::lock_guard lock(ioLock_);
        if (!freerdp_check_event_handles(context)) break;
    }
    // Both are read before the teardown: the error code belongs to the context about to be freed,
    // and finish() clears running_, after which every end would look like a local stop.
    const UINT32 errorInfo = freerdp_error_info(context->instance);
    const bool stoppedHere = !running_;
    release();
    freerdp_disconnect(context->instance);
    {
        std::lock_guard lock(ioLock_);
        freerdp_client_context_free(context);
    }
    RDPEngineEvent ended = RDPEngineEvent::endedWith(stoppedHere ? 0 : errorInfo);
    finish();
    emitEvent(ended);
}

// Holds ioLock_ while block runs, so the context cannot be freed under it. Returns false, with
// nothing sent, before the context exists and after release(). Keep blocks short: the event loop
// needs the same lock.
bool VorelRDPClient::withInput(const std::function<void(rdpInput*)>& block)
{
    std::lock_guard lock(ioLock_);
    if (!context_ || !context_->input) return false;
    block(context_->input);
    return true;
}

void VorelRDPClient::sendPointer(quint16 flags, quint16 x, quint16 y)
{
    withInput([&](rdpInput* input) { freerdp_input_send_mouse_event(input, flags, x, y); });
}

// The rotation fills the low nine bits as two's complement: one notch gives 120 or 0x078, minus
// one gives -120 or 0x188. Three notches, 360, are cut to 255. The 64-bit product cannot overflow
// before the clamp.
quint16 VorelRDPClient::wheelFlags(qint32 notches)
{
    const qint64 rotation = std::clamp<qint64>(qint64(notches) * 120, -256, 255);
    return quint16(PTR_FLAGS_WHEEL | (quint16(rotation) & 0x01FF));
}

void VorelRDPClient::sendWheel(qint32 notches, quint16 x, quint16 y)
{
    const quint16 flags = wheelFlags(notches);
    withInput([&](rdpInput* input) { freerdp_input_send_mouse_event(input, flags, x, y); });
}

// A press has no flag of its own: letting go of right Ctrl is 0x1D with both flags, pressing it
// only the extended one.
void VorelRDPClient::sendScancode(quint8 scancode, bool down, bool extended)
{
    const quint16 flags = quint16((down ? 0 : KBD_FLAGS_RELEASE) | (extended ? KBD_FLAGS_EXTENDED : 0));
    withInput([&](rdpInput* input) { freerdp_input_send_keyboard_event(input, flags, scancode); });
}

// Takes one UTF-16 unit, so a character outside the basic plane needs two calls. Press and release
// share one lock, so no other input falls between them.
void VorelRDPClient::sendUnicode(quint16 unit)
{
    withInput([&](rdpInput* input) {
        freerdp_input_send_unicode_keyboard_event(input, 0, unit);
        freerdp_input_send_unicode_keyboard_event(input, KBD_FLAGS_RELEASE, unit);
    });
}

void VorelRDPClient::sendPause()
{
    withInput([](rdpInput* input) { rdpcompat::sendPause(input); });
}

// Keeps each side within 200 to 8192 and even, by clearing the lowest bit: 150 gives 200, 1367
// gives 1366, 8191 gives 8190 and 9000 gives 8192.
std::pair<quint32, quint32> VorelRDPClient::clampedResize(quint32 width, quint32 height)
{
    auto clamp = [](quint32 side) -> quint32 {
        if (side < 200) return 200;
        if (side >= 8192) return 8192;
        return side & ~1u;
    };
    return {clamp(width), clamp(height)};
}

// The size is stored even when it cannot be sent yet; displayControlCaps sends the latest one when
// the channel is ready.
void VorelRDPClient::requestResize(quint32 width, quint32 height)
{
    const auto [w, h] = clampedResize(width, height);
    pendingW_ = w;
    pendingH_ = h;
    std::lock_guard lock(ioLock_);
    log::write(log::Tag::rdp, QStringLiteral("requestResize %1x%2 disp=%3")
                                  .arg(w).arg(h).arg(quintptr(disp_), 0, 16));
    if (!disp_ || !disp_->SendMonitorLayout) return;
    DISPLAY_CONTROL_MONITOR_LAYOUT layout{};
    layout.Flags = DISPLAY_CONTROL_MONITOR_PRIMARY;
    layout.Width = w;
    layout.Height = h;
    layout.Orientation = ORIENTATION_LANDSCAPE;
    layout.DesktopScaleFactor = options_.desktopScale;
    layout.DeviceScaleFactor = 100;
    disp_->SendMonitorLayout(disp_, 1, &layout);
}

} // namespace vorel
