#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vorel {

// One folder the engine redirects as a drive.
struct RDPSharedFolder {
    QString name;
    QString path;
    bool operator==(const RDPSharedFolder&) const = default;
};

// Everything one engine connects with. The setters keep the rules of what
// a caller may pass: out-of-range values leave the previous one, blank texts
// count as none. Values are applied to FreeRDP's settings by
// RDPEngineSettings.
struct RDPEngineOptions {
    QString host;
    quint16 port = 3389;
    QString user;
    QString password;
    QString domain;
    quint32 width = 1280;
    quint32 height = 800;

    QList<RDPSharedFolder> sharedFolders;
    quint32 colorDepth = 32;
    quint32 desktopScale = 100;
    bool consoleSession = false;
    bool redirectClipboard = true;
    std::optional<QString> gatewayHost;
    quint32 gatewayPort = 0;
    bool gatewayBypassLocal = false;
    std::optional<QString> startProgram;
    std::optional<QString> workingDirectory;
    std::optional<QString> gatewayUser;
    std::optional<QString> gatewayPassword;
    std::optional<QString> gatewayDomain;
    bool restrictedAdmin = false;
    std::optional<QString> loadBalanceInfo;
    quint32 keyboardLayout = 0;
    quint32 networkProfile = 0;

    // A side of 0 becomes 1280 x 800's side.
    static RDPEngineOptions make(const QString& host, quint16 port, const QString& user, const QString& password,
        const QString& domain, quint32 width, quint32 height);

    void setColorDepth(quint32 depth, bool console, bool clipboard);
    void setDesktopScale(quint32 scale);
    void setGatewayHost(const std::optional<QString>& text, bool bypassLocal);
    void setStartProgram(const std::optional<QString>& program, const std::optional<QString>& directory);
    void setGatewayCredentials(const std::optional<QString>& user, const std::optional<QString>& password,
        const std::optional<QString>& domain);
    void setRestrictedAdmin(bool required, const std::optional<QString>& loadBalance, quint32 layout,
        quint32 profile);

    // The physical size FreeRDP is told for a scaled desktop, in millimetres;
    // none at 100 %.
    std::optional<std::pair<quint32, quint32>> physicalSizeMillimetres() const;

    // Spaces and tabs trimmed from both ends; line breaks stay.
    static QString trimmedBlanks(const QString& text);
};

} // namespace vorel
