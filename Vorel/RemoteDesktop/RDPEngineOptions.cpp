/*
 * Builds the option set for one engine and normalises what callers pass in. make() fills the basic
 * connection values, and the setters then add the optional groups, trimming texts and dropping
 * values that depend on a missing one. physicalSizeMillimetres() derives a monitor size from the
 * final width, height and scale, so it belongs after those are set.
 */
#include "RemoteDesktop/RDPEngineOptions.h"

#include <algorithm>

namespace vorel {

RDPEngineOptions RDPEngineOptions::make(const QString& host, quint16 port, const QString& user,
    const QString& password, const QString& domain, quint32 width, quint32 height)
{
    RDPEngineOptions options;
    options.host = host;
    options.port = port;
    options.user = user;
    options.password = password;
    options.domain = domain;
    options.width = width == 0 ? 1280 : width;
    options.height = height == 0 ? 800 : height;
    return options;
}

QString RDPEngineOptions::trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

namespace {
// Folds missing, empty and blank-only texts into one "none", so later code needs only a single
// test.
std::optional<QString> nonEmptyTrimmed(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    QString trimmed = RDPEngineOptions::trimmedBlanks(*text);
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}
} // namespace

void RDPEngineOptions::setColorDepth(quint32 depth, bool console, bool clipboard)
{
    // Another depth, such as 8, leaves colorDepth alone, while the two flags are still taken.
    if (depth == 15 || depth == 16 || depth == 24 || depth == 32) colorDepth = depth;
    consoleSession = console;
    redirectClipboard = clipboard;
}

void RDPEngineOptions::setDesktopScale(quint32 scale)
{
    if (scale >= 100 && scale <= 500) desktopScale = scale;
}

void RDPEngineOptions::setGatewayHost(const std::optional<QString>& text, bool bypassLocal)
{
    gatewayBypassLocal = bypassLocal;
    const auto trimmed = nonEmptyTrimmed(text);
    if (!trimmed) {
        gatewayHost.reset();
        return;
    }
    // "gw:8443" gives host "gw" and port 8443. "gw" alone, "gw:0" and "gw:abc" all give port 443,
    // because toUInt() returns 0 for text that is not a number.
    const QStringList pieces = trimmed->split(u':');
    gatewayHost = pieces.value(0);
    const quint32 port = pieces.size() > 1 ? pieces[1].toUInt() : 0;
    gatewayPort = port == 0 ? 443 : port;
}

void RDPEngineOptions::setStartProgram(const std::optional<QString>& program, const std::optional<QString>& directory)
{
    startProgram = nonEmptyTrimmed(program);
    // A directory has no use without a program, so it is dropped with it.
    workingDirectory = startProgram ? nonEmptyTrimmed(directory) : std::nullopt;
}

void RDPEngineOptions::setGatewayCredentials(const std::optional<QString>& user,
    const std::optional<QString>& password, const std::optional<QString>& domain)
{
    gatewayUser = nonEmptyTrimmed(user);
    // The password is kept untrimmed, since blanks may be part of it. Without a user, password and
    // domain are both dropped.
    gatewayPassword = gatewayUser ? password : std::nullopt;
    gatewayDomain = gatewayUser ? nonEmptyTrimmed(domain) : std::nullopt;
}

void RDPEngineOptions::setRestrictedAdmin(bool required, const std::optional<QString>& loadBalance, quint32 layout,
    quint32 profile)
{
    restrictedAdmin = required;
    loadBalanceInfo = nonEmptyTrimmed(loadBalance);
    keyboardLayout = layout;
    networkProfile = profile;
}

std::optional<std::pair<quint32, quint32>> RDPEngineOptions::physicalSizeMillimetres() const
{
    if (desktopScale <= 100) return std::nullopt;
    // Scale 150 gives 144 dpi (96 is the unscaled density).
    const quint64 dpi = quint64(desktopScale) * 96 / 100;
    auto millimetres = [dpi](quint32 pixels) {
        // An inch is 25.4 mm, written as 254 / 10 to stay in whole numbers: 1920 pixels at 144 dpi
        // give 1920 * 254 / 1440 = 338 mm. The 64-bit product cannot overflow, and the result is
        // held to 10 to 10000 mm.
        return quint32(std::clamp<quint64>(quint64(pixels) * 254 / (dpi * 10), 10, 10000));
    };
    return std::make_pair(millimetres(width), millimetres(height));
}

} // namespace vorel
