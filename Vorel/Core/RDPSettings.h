#pragma once

#include "Core/RDPChoices.h"
#include "Core/RDPFolder.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorel {

// The remote-desktop options of one saved connection. The gateway password
// is not here: it is kept with the connection's other secrets.
struct RDPSettings {
    bool askCredentials = true;
    QString gateway;
    bool gatewayBypassLocal = true;
    bool reconnectIfDropped = true;
    bool adminSession = false;
    bool swapMouseButtons = false;
    RDPResolution resolution = RDPResolution::defaultDisplay;
    bool useAllMonitors = false;
    bool startFullScreen = true;
    bool fitToWindow = true;
    RDPColorDepth colorDepth = RDPColorDepth::high32;
    bool optimizeForRetina = false;
    bool dynamicResolution = true;
    bool redirectPrinters = true;
    bool redirectSmartCards = true;
    bool redirectMicrophone = false;
    bool redirectCameras = false;
    RDPClipboardMode clipboardMode = RDPClipboardMode::bidirectional;
    RDPAudioMode audioMode = RDPAudioMode::local;
    bool redirectFolders = false;
    QList<RDPFolder> folders;
    bool startProgram = false;
    QString programPath;
    QString programWorkingDir;
    bool runAfterLogin = false;
    QString afterLoginCommand;
    qint64 afterLoginDelayMs = 500;
    bool gatewayUseSameCredentials = true;
    QString gatewayUsername;
    QString gatewayDomain;
    bool restrictedAdmin = false;
    QString loadBalanceInfo;
    RDPKeyboardLayout keyboardLayout = RDPKeyboardLayout::automatic;
    RDPNetworkProfile networkProfile = RDPNetworkProfile::automatic;
    bool sendNumLockOnConnect = false;

    bool operator==(const RDPSettings&) const = default;

    // Writes all 35 keys.
    QJsonObject toJson() const;
    // Every key is optional (older files have fewer); a wrong type or a value
    // outside an enumeration's table fails the whole record.
    static RDPSettings fromJson(const QJsonObject& object);
};

} // namespace vorel
