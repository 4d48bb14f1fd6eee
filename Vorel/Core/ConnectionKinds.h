#pragma once

#include "Core/RawValueEnum.h"

#include <QString>

namespace vorel {

// The kind of a saved connection.
enum class ConnectionProtocol { ssh, rdp, serial };
// How an SSH connection signs in.
enum class SSHAuthType { systemKey, password, privateKey };
// The colour label of a connection and of its session tabs.
enum class TabColor { none, red, orange, yellow, green, blue, purple, gray };

inline constexpr RawValueTable<ConnectionProtocol, 3> connectionProtocolValues{{{
    {ConnectionProtocol::ssh, "ssh"}, {ConnectionProtocol::rdp, "rdp"}, {ConnectionProtocol::serial, "serial"}}}};
inline constexpr RawValueTable<SSHAuthType, 3> sshAuthTypeValues{{{
    {SSHAuthType::systemKey, "systemKey"}, {SSHAuthType::password, "password"},
    {SSHAuthType::privateKey, "privateKey"}}}};
inline constexpr RawValueTable<TabColor, 8> tabColorValues{{{
    {TabColor::none, "none"}, {TabColor::red, "red"}, {TabColor::orange, "orange"}, {TabColor::yellow, "yellow"},
    {TabColor::green, "green"}, {TabColor::blue, "blue"}, {TabColor::purple, "purple"}, {TabColor::gray, "gray"}}}};

// Localized menu titles; the English texts are the translation keys.
QString title(TabColor color);
QString title(SSHAuthType type);

} // namespace vorel
