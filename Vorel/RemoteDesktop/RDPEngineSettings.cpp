/*
 * Copies one engine's options into FreeRDP's settings before a connection. apply() sends nearly
 * every value through a Writer, which remembers whether any write failed, and returns that single
 * result at the end. Optional values are written only when present, so FreeRDP's own defaults
 * stand otherwise. The order matters for the gateway: its block first chooses the session's
 * credentials, and separate gateway credentials override that further down.
 */
#include "RemoteDesktop/RDPEngineSettings.h"

#include "Core/Log.h"
#include "RemoteDesktop/FreeRDPCompat.h"

namespace vorel {

namespace {

// Collects the results of many writes. A failure does not stop the later ones, but ok() stays
// false from then on. The settings are borrowed and must outlive the Writer.
class Writer {
public:
    explicit Writer(rdpSettings* settings) : settings_(settings) {}
    // The temporary UTF-8 bytes live until the end of this statement, long enough for FreeRDP to
    // copy the string.
    void text(size_t id, const QString& value) { ok_ &= freerdp_settings_set_string(settings_, id, value.toUtf8().constData()) != FALSE; }
    void number(size_t id, UINT32 value) { ok_ &= freerdp_settings_set_uint32(settings_, id, value) != FALSE; }
    void flag(size_t id, bool value) { ok_ &= freerdp_settings_set_bool(settings_, id, value ? TRUE : FALSE) != FALSE; }
    void check(bool result) { ok_ &= result; }
    bool ok() const { return ok_; }

private:
    rdpSettings* settings_;
    bool ok_ = true;
};

} // namespace

bool RDPEngineSettings::apply(rdpSettings* settings, const RDPEngineOptions& o, const QString& certificateFolder)
{
    Writer w(settings);
    w.text(FreeRDP_ServerHostname, o.host);
    w.number(FreeRDP_ServerPort, o.port);
    w.text(FreeRDP_Username, o.user);
    w.text(FreeRDP_Password, o.password);
    // An empty domain is not written, which leaves FreeRDP's value untouched.
    if (!o.domain.isEmpty()) w.text(FreeRDP_Domain, o.domain);
    w.number(FreeRDP_DesktopWidth, o.width);
    w.number(FreeRDP_DesktopHeight, o.height);
    w.number(FreeRDP_ColorDepth, o.colorDepth);
    w.flag(FreeRDP_SoftwareGdi, true);
    w.flag(FreeRDP_SupportGraphicsPipeline, true);
    w.flag(FreeRDP_RemoteFxCodec, true);
    w.flag(FreeRDP_NSCodec, true);
    w.flag(FreeRDP_GfxProgressive, true);
    // The H.264 modes are switched off together; graphics rely on the RemoteFX, NSCodec and
    // progressive codecs enabled above.
    w.flag(FreeRDP_GfxH264, false);
    w.flag(FreeRDP_GfxAVC444, false);
    w.flag(FreeRDP_GfxAVC444v2, false);
    w.flag(FreeRDP_GfxThinClient, true);
    // With both flags off, a certificate is neither ignored nor accepted automatically, so it goes
    // through FreeRDP's normal verification.
    w.flag(FreeRDP_IgnoreCertificate, false);
    w.flag(FreeRDP_AutoAcceptCertificate, false);
    w.flag(FreeRDP_SupportDisplayControl, true);
    w.flag(FreeRDP_DynamicResolutionUpdate, true);
    w.number(FreeRDP_DesktopScaleFactor, o.desktopScale);
    w.number(FreeRDP_DeviceScaleFactor, 100);
    // Nothing is written at 100 %. At 150 %, a width of 1920 is announced as 338 mm, which matches
    // the scale factor set above.
    if (const auto physical = o.physicalSizeMillimetres()) {
        w.number(FreeRDP_DesktopPhysicalWidth, physical->first);
        w.number(FreeRDP_DesktopPhysicalHeight, physical->second);
    }
    w.flag(FreeRDP_RedirectClipboard, o.redirectClipboard);
    if (o.consoleSession) w.flag(FreeRDP_ConsoleSession, true);
    if (o.gatewayHost) {
        w.flag(FreeRDP_GatewayEnabled, true);
        // The starting choice for a gateway; the gatewayUser block below turns it off again.
        w.flag(FreeRDP_GatewayUseSameCredentials, true);
        w.text(FreeRDP_GatewayHostname, *o.gatewayHost);
        w.number(FreeRDP_GatewayPort, o.gatewayPort);
        w.flag(FreeRDP_GatewayBypassLocal, o.gatewayBypassLocal);
        w.number(FreeRDP_GatewayUsageMethod, TSC_PROXY_MODE_DIRECT);
    }
    if (o.startProgram) {
        w.text(FreeRDP_AlternateShell, *o.startProgram);
        if (o.workingDirectory) w.text(FreeRDP_ShellWorkingDirectory, *o.workingDirectory);
        log::write(log::Tag::rdp, QStringLiteral("alternate shell: %1 (cwd: %2)")
                                      .arg(*o.startProgram, o.workingDirectory.value_or(QStringLiteral("-"))));
    }
    if (o.restrictedAdmin) w.flag(FreeRDP_RestrictedAdminModeRequired, true);
    // Declared outside the block because the log line below reports its size, 0 when there is no
    // text.
    QByteArray loadBalance;
    if (o.loadBalanceInfo) {
        loadBalance = o.loadBalanceInfo->toUtf8();
        // The length is passed in bytes, not characters: one "é" counts as 2 in UTF-8.
        w.check(rdpcompat::setLoadBalanceInfo(settings, loadBalance.constData(), UINT32(loadBalance.size())));
    }
    // 0 means not chosen for both the layout and the network profile, so neither is written.
    if (o.keyboardLayout != 0) w.number(FreeRDP_KeyboardLayout, o.keyboardLayout);
    // Goes through FreeRDP's function rather than a plain number, because it also sets the
    // performance options that belong to the connection type.
    if (o.networkProfile != 0) w.check(freerdp_set_connection_type(settings, o.networkProfile) != FALSE);
    log::write(log::Tag::rdp,
        QStringLiteral("uygulanan ayarlar \u2192 restrictedAdmin:%1 kbdLayout:0x%2 network:%3 loadBalance:%4B "
                       "gatewayUser:%5 altShell:%6")
            .arg(o.restrictedAdmin ? QStringLiteral("A\u00c7IK") : QStringLiteral("kapal\u0131"))
            .arg(QString::number(o.keyboardLayout, 16).toUpper())
            .arg(o.networkProfile)
            .arg(loadBalance.size())
            .arg(o.gatewayUser.value_or(QStringLiteral("(oturumunki)")), o.startProgram.value_or(QStringLiteral("(yok)"))));
    if (o.gatewayUser) {
        w.flag(FreeRDP_GatewayUseSameCredentials, false);
        w.text(FreeRDP_GatewayUsername, *o.gatewayUser);
        // An empty password counts as not given and is skipped without failing apply().
        if (o.gatewayPassword && !o.gatewayPassword->isEmpty()) w.text(FreeRDP_GatewayPassword, *o.gatewayPassword);
        if (o.gatewayDomain) w.text(FreeRDP_GatewayDomain, *o.gatewayDomain);
    }
    for (const RDPSharedFolder& folder : o.sharedFolders) {
        // A folder needs both a name and a path; an incomplete entry is passed over and the rest
        // are still added.
        if (folder.name.isEmpty() || folder.path.isEmpty()) continue;
        // The result decides only whether the line is logged. It does not reach the Writer, so one
        // drive that cannot be added does not make apply() fail.
        if (rdpcompat::addDrive(settings, folder.name.toUtf8().constData(), folder.path.toUtf8().constData()))
            log::write(log::Tag::rdp, QStringLiteral("shared drive: %1 -> %2").arg(folder.name, folder.path));
    }
    if (!o.sharedFolders.isEmpty()) w.flag(FreeRDP_DeviceRedirection, true);
    if (!certificateFolder.isEmpty())
        w.check(rdpcompat::setCertificateStoreFolder(settings, certificateFolder.toUtf8().constData()));
    return w.ok();
}

} // namespace vorel
