#pragma once

#include "RemoteDesktop/RDPEngineOptions.h"
#include "Core/RDPSettings.h"

#include <optional>

namespace vorel {

// Everything a session hands the frame store to connect once.
struct RDPConnectRequest {
    QString host;
    quint16 port = 3389;
    QString user;
    QString password;
    std::optional<QString> domain;
    quint32 width = 1280;
    quint32 height = 800;
    QList<RDPSharedFolder> sharedFolders;
    quint32 colorDepth = 32;
    bool consoleSession = false;
    bool redirectClipboard = true;
    RDPClipboardMode clipboardMode = RDPClipboardMode::bidirectional;
    std::optional<QString> gatewayHost;
    bool gatewayBypassLocal = true;
    quint32 desktopScale = 100;
    std::optional<QString> startProgram;
    std::optional<QString> workingDirectory;
    std::optional<QString> afterLoginCommand;
    qint64 afterLoginDelayMs = 500;
    std::optional<RDPSettings> settings;
    QString gatewayPassword;

    // The engine options the store configures from this request.
    RDPEngineOptions engineOptions() const;
};

} // namespace vorel
