#pragma once

namespace vorel {

// Menu items whose screens come with features of their own. Each item is
// shown, and stays disabled until its switch here is on: whoever lands the
// screen that serves the item's state turns its switch on, here and nowhere
// else. Tests may hand the menus other values.
struct MenuFeatures {
    bool exportImport = true;    // "Export Connections…", "Import Connections…": the backup sheet
    bool settings = true;        // "Settings…": the settings sheet and window
    bool vaultBrowser = true;    // "Password Vault…": the sidebar's vault page follows the sidebar tab
    bool vaultQuickPick = true;  // "Paste from Vault…": the vault quick picker
    bool assistant = true;       // "Show AI Assistant": the assistant panel
    bool history = true;         // "Show History Panel": the history panel
    bool feedback = true;        // "Send Feedback…": the feedback sheet
    bool whatsNew = true;        // "What's New and Tips": the what's-new sheet
};

} // namespace vorel
