// The engine's options as FreeRDP sees them: each setter's rules, then the
// values read back from FreeRDP's own settings after they were applied.
#include "RemoteDesktop/RDPEngineSettings.h"
#include "RemoteDesktop/VorelRDPClient.h"

#include <freerdp/client/cmdline.h>
#include <freerdp/settings.h>

#include <gtest/gtest.h>

#include <memory>

namespace vorel {
namespace {

// Lets unique_ptr release the settings through FreeRDP's own function, as a plain delete would
// leave the strings and buffers they own behind.
struct SettingsDeleter {
    void operator()(rdpSettings* s) const { freerdp_settings_free(s); }
};
using Settings = std::unique_ptr<rdpSettings, SettingsDeleter>;

// Builds fresh settings, applies the options and hands ownership to the caller. The check is
// non-fatal because a function returning a value cannot use the fatal form. The folder passed here
// comes back as FreeRDP_ConfigPath.
Settings applied(const RDPEngineOptions& options)
{
    Settings settings(freerdp_settings_new(0));
    EXPECT_TRUE(RDPEngineSettings::apply(settings.get(), options, QStringLiteral("/nonexistent/certs")));
    return settings;
}

// A null string from FreeRDP becomes an empty QString, so callers cannot tell an unset value from
// an empty one.
QString text(const Settings& s, size_t id)
{
    const char* value = freerdp_settings_get_string(s.get(), id);
    return value ? QString::fromUtf8(value) : QString();
}

TEST(RDPEngineOptions, SettersKeepTheirRules)
{
    // A size of 0 by 0 is replaced by 1280 by 800 as the options are made.
    auto o = RDPEngineOptions::make("h", 3389, "u", "p", "", 0, 0);
    EXPECT_EQ(o.width, 1280u);
    EXPECT_EQ(o.height, 800u);

    struct DepthCase { quint32 depth; quint32 expected; };
    // Depths of 15, 16, 24 and 32 are kept and the others tried become 24, so 8 goes up and 30
    // comes down. The two flags after the depth are the console session and the clipboard.
    for (const DepthCase c : {DepthCase{15, 15}, {16, 16}, {24, 24}, {8, 24}, {30, 24}, {32, 32}}) {
        o.setColorDepth(c.depth, true, false);
        EXPECT_EQ(o.colorDepth, c.expected) << c.depth;
        EXPECT_TRUE(o.consoleSession);
        EXPECT_FALSE(o.redirectClipboard);
    }
    struct ScaleCase { quint32 scale; quint32 expected; };
    // The scale is clamped to 100 through 500 percent: 99 becomes 100 and 501 becomes 500.
    for (const ScaleCase c : {ScaleCase{100, 100}, {99, 100}, {500, 500}, {501, 500}, {200, 200}}) {
        o.setDesktopScale(c.scale);
        EXPECT_EQ(o.desktopScale, c.expected) << c.scale;
    }

    struct GatewayCase { const char* text; std::optional<QString> host; quint32 port; };
    // Surrounding blanks, tabs included, are cut before the port is split off. A missing port or
    // port 0 becomes 443, and blank text leaves no host at all.
    for (const GatewayCase& c : {GatewayCase{"gw.example:0", "gw.example", 443}, {"gw.example", "gw.example", 443},
             {" \tgw.example:8443 ", "gw.example", 8443}, {"  ", std::nullopt, 8443}, {"", std::nullopt, 8443}}) {
        o.setGatewayHost(QString::fromUtf8(c.text), false);
        EXPECT_EQ(o.gatewayHost, c.host) << c.text;
        // Without a host the port has no meaning, so it is compared only when one is expected.
        if (c.host) {
            EXPECT_EQ(o.gatewayPort, c.port) << c.text;
        }
    }

    // A working directory is kept only together with a program, so a blank or absent program
    // clears both.
    o.setStartProgram(QStringLiteral("  "), QStringLiteral("C:\\work"));
    EXPECT_FALSE(o.startProgram);
    EXPECT_FALSE(o.workingDirectory);
    o.setStartProgram(std::nullopt, QStringLiteral("C:\\work"));
    EXPECT_FALSE(o.workingDirectory);
    o.setStartProgram(QStringLiteral(" notepad.exe "), QStringLiteral(" C:\\work "));
    EXPECT_EQ(o.startProgram, QStringLiteral("notepad.exe"));
    EXPECT_EQ(o.workingDirectory, QStringLiteral("C:\\work"));

    // A blank user drops the password and domain given with it.
    o.setGatewayCredentials(QStringLiteral(" "), QStringLiteral("pw"), QStringLiteral("D"));
    EXPECT_FALSE(o.gatewayUser);
    EXPECT_FALSE(o.gatewayPassword);
    o.setGatewayCredentials(QStringLiteral(" gwuser "), QStringLiteral(" pw "), QStringLiteral(" "));
    EXPECT_EQ(o.gatewayUser, QStringLiteral("gwuser"));
    // The password keeps its blanks, which may belong to it, while the user name is trimmed and a
    // blank domain counts as absent.
    EXPECT_EQ(o.gatewayPassword, QStringLiteral(" pw "));
    EXPECT_FALSE(o.gatewayDomain);

    o.width = 2560;
    o.setDesktopScale(200);
    ASSERT_TRUE(o.physicalSizeMillimetres());
    // 200 percent means 192 dpi, so 2560 / 192 * 25.4 gives 338.67 mm, and the fraction is cut
    // off.
    EXPECT_EQ(o.physicalSizeMillimetres()->first, 338u);
    o.setDesktopScale(100);
    // At 100 percent there is no physical size to send, which leaves FreeRDP's own value in place.
    EXPECT_FALSE(o.physicalSizeMillimetres());
}

TEST(RDPEngineSettings, FreeRDPReadsBackWhatTheEngineSet)
{
    auto o = RDPEngineOptions::make("server.example", 3390, "alice", "secret", "CORP", 1600, 900);
    o.setColorDepth(16, true, true);
    o.setDesktopScale(200);
    o.setGatewayHost(QStringLiteral("gw.example:8443"), true);
    o.setStartProgram(QStringLiteral("notepad.exe"), QStringLiteral("C:\\work"));
    // Besides the restricted admin flag this call takes the load-balancing cookie, whose outer
    // blanks are trimmed, the keyboard layout and the connection type.
    o.setRestrictedAdmin(true, QStringLiteral(" tsv://MS Terminal Services Plugin.1.Farm "), 0x41F, 6);
    o.setGatewayCredentials(QStringLiteral("gwuser"), QStringLiteral("gwpass"), QStringLiteral("GWDOM"));
    o.sharedFolders = {{QStringLiteral("Docs"), QStringLiteral("/tmp")}, {QString(), QStringLiteral("/skipped")}};
    const Settings s = applied(o);

    EXPECT_EQ(text(s, FreeRDP_ServerHostname), "server.example");
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_ServerPort), 3390u);
    EXPECT_EQ(text(s, FreeRDP_Username), "alice");
    EXPECT_EQ(text(s, FreeRDP_Password), "secret");
    EXPECT_EQ(text(s, FreeRDP_Domain), "CORP");
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_DesktopWidth), 1600u);
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_DesktopHeight), 900u);
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_ColorDepth), 16u);
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_DesktopScaleFactor), 200u);
    // The device scale is a separate value and stays at 100 although the desktop scale is 200.
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_DeviceScaleFactor), 100u);
    // 1600 px at 192 dpi is 211 mm, 900 px is 119 mm.
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_DesktopPhysicalWidth), 211u);
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_DesktopPhysicalHeight), 119u);
    // Some of these follow from the options above: clipboard and console from setColorDepth, the
    // bypass from setGatewayHost, device redirection from the shared folder.
    for (size_t id : {FreeRDP_SoftwareGdi, FreeRDP_SupportGraphicsPipeline, FreeRDP_RemoteFxCodec, FreeRDP_NSCodec,
             FreeRDP_GfxProgressive, FreeRDP_GfxThinClient, FreeRDP_SupportDisplayControl,
             FreeRDP_DynamicResolutionUpdate, FreeRDP_RedirectClipboard, FreeRDP_ConsoleSession,
             FreeRDP_GatewayEnabled, FreeRDP_GatewayBypassLocal, FreeRDP_RestrictedAdminModeRequired,
             FreeRDP_DeviceRedirection})
        EXPECT_TRUE(freerdp_settings_get_bool(s.get(), id)) << id;
    // Either certificate option would make FreeRDP accept a certificate without asking, and then
    // no question would reach the user.
    for (size_t id : {FreeRDP_GfxH264, FreeRDP_GfxAVC444, FreeRDP_GfxAVC444v2, FreeRDP_IgnoreCertificate,
             FreeRDP_AutoAcceptCertificate, FreeRDP_GatewayUseSameCredentials})
        EXPECT_FALSE(freerdp_settings_get_bool(s.get(), id)) << id;
    EXPECT_EQ(text(s, FreeRDP_GatewayHostname), "gw.example");
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_GatewayPort), 8443u);
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_GatewayUsageMethod), 1u);
    EXPECT_EQ(text(s, FreeRDP_GatewayUsername), "gwuser");
    EXPECT_EQ(text(s, FreeRDP_GatewayPassword), "gwpass");
    EXPECT_EQ(text(s, FreeRDP_GatewayDomain), "GWDOM");
    EXPECT_EQ(text(s, FreeRDP_AlternateShell), "notepad.exe");
    EXPECT_EQ(text(s, FreeRDP_ShellWorkingDirectory), "C:\\work");
    const QByteArray cookie("tsv://MS Terminal Services Plugin.1.Farm");
    // The cookie is a counted buffer, not a terminated string. A wrong length has to end the test
    // here, because the next check reads cookie.size() bytes from the pointer.
    ASSERT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_LoadBalanceInfoLength), quint32(cookie.size()));
    EXPECT_EQ(QByteArray(static_cast<const char*>(freerdp_settings_get_pointer(s.get(), FreeRDP_LoadBalanceInfo)),
                  cookie.size()),
        cookie);
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_KeyboardLayout), 0x41Fu);
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_ConnectionType), 6u);
    EXPECT_EQ(text(s, FreeRDP_ConfigPath), "/nonexistent/certs");
    // One drive: the entry without a name is skipped.
    ASSERT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_DeviceCount), 1u);
    const RDPDR_DEVICE* drive = freerdp_device_collection_find_type(s.get(), RDPDR_DTYP_FILESYSTEM);
    ASSERT_NE(drive, nullptr);
    EXPECT_STREQ(drive->Name, "Docs");
    // The cast is valid because the device was looked up by the file system type, and a drive
    // begins with the fields of a general device.
    EXPECT_STREQ(reinterpret_cast<const RDPDR_DRIVE*>(drive)->Path, "/tmp");
}

TEST(RDPEngineSettings, LeavesUnsetOptionsToFreeRDP)
{
    const auto o = RDPEngineOptions::make("h", 3389, "u", "p", "", 1024, 768);
    // Untouched settings serve as the yardstick, so the test holds whatever defaults the library
    // brings and checks only that apply leaves them alone.
    const Settings defaults(freerdp_settings_new(0));
    const Settings s = applied(o);
    EXPECT_EQ(text(s, FreeRDP_Domain), text(defaults, FreeRDP_Domain));
    EXPECT_FALSE(freerdp_settings_get_bool(s.get(), FreeRDP_GatewayEnabled));
    EXPECT_FALSE(freerdp_settings_get_bool(s.get(), FreeRDP_DeviceRedirection));
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_DesktopPhysicalWidth),
        freerdp_settings_get_uint32(defaults.get(), FreeRDP_DesktopPhysicalWidth));
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_KeyboardLayout),
        freerdp_settings_get_uint32(defaults.get(), FreeRDP_KeyboardLayout));
    EXPECT_EQ(freerdp_settings_get_uint32(s.get(), FreeRDP_LoadBalanceInfoLength), 0u);
    EXPECT_TRUE(text(s, FreeRDP_AlternateShell).isEmpty());
    for (size_t id : {FreeRDP_AudioPlayback, FreeRDP_AudioCapture, FreeRDP_RedirectPrinters,
             FreeRDP_RedirectSmartCards, FreeRDP_UseMultimon})
        EXPECT_EQ(freerdp_settings_get_bool(s.get(), id), freerdp_settings_get_bool(defaults.get(), id)) << id;
}

TEST(RDPInput, WheelFlagsAndResizeClamp)
{
    struct Wheel { qint32 notches; quint16 flags; };
    // One notch is 120 units, and 0x0200 marks a wheel event. The low nine bits hold the rotation
    // in two's complement: 120 is 0x78, and -120 is 512 - 120 = 0x188, which gives 0x0388. Three
    // notches would be 360, more than nine bits can hold, so they are clipped to 255 upwards and
    // -256 downwards.
    for (const Wheel c : {Wheel{1, 0x0278}, {-1, 0x0388}, {3, 0x0200 | 0xFF}, {-3, 0x0200 | 0x100}})
        EXPECT_EQ(VorelRDPClient::wheelFlags(c.notches), c.flags) << c.notches;
    using Size = std::pair<quint32, quint32>;
    struct Resize { Size asked; Size sent; };
    // Each side is held within 200 and 8192 and then made even: 150 rises to 200, 9000 falls to
    // 8192, and 8191 becomes 8190.
    for (const Resize& c : {Resize{{150, 9000}, {200, 8192}}, {{1281, 801}, {1280, 800}}, {{8191, 8191}, {8190, 8190}}})
        EXPECT_EQ(VorelRDPClient::clampedResize(c.asked.first, c.asked.second), c.sent);
}

TEST(RDPInput, WithoutASessionInputIsDropped)
{
    auto engine = std::make_shared<VorelRDPClient>(RDPEngineOptions::make("127.0.0.1", 1, "u", "p", "", 0, 0));
    // The engine was made but not connected, so the callback must not run and the result says so.
    EXPECT_FALSE(engine->withInput([](rdpInput*) { ADD_FAILURE() << "ran without a session"; }));
    // These calls return nothing to check; the test is that they come back without a session to
    // send to.
    engine->sendScancode(0x1D, false, true);
    engine->sendUnicode(0xE9);
    engine->sendPause();
    engine->requestResize(1281, 801);
    EXPECT_FALSE(VorelRDPClient::freerdpVersion().isEmpty());
    // Only a FreeRDP library of major version 2 passes.
    EXPECT_TRUE(VorelRDPClient::freerdpVersion().startsWith(QStringLiteral("2.")));
}

} // namespace
} // namespace vorel
