#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorel {

// The first frame of every browser connection: who is asking. `browser` is the
// display name shown in consent prompts; `bundleId` names the browser's
// desktop entry when the connector sent one.
struct BridgeHandshake {
    QString browser;
    std::optional<QString> bundleId;

    // A JSON object with "_handshake" present (any value) and a non-empty
    // string "browser"; nothing otherwise.
    static std::optional<BridgeHandshake> parse(const QByteArray& body);
};

} // namespace vorel
