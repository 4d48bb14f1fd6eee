#pragma once

namespace vorel {

class VaultStore;

// The local socket server that answers the browser extensions from the vault.
class BrowserBridge {
public:
    BrowserBridge() = delete;

    // Keeps the vault store for answering requests and returns at once.
    static void start(VaultStore* vault);
};

} // namespace vorel
