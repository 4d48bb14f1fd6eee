#pragma once

namespace vorel {

class TerminalView;

// The user's terminal preferences as plain values, applied to a view when its
// session becomes live. Reading them from the settings is the caller's job.
struct TerminalSettings {
    // The most scrollback lines a terminal keeps, whatever the setting says:
    // beyond this a long-running session would hold gigabytes of lines.
    static constexpr int maximumScrollback = 10'000'000;

    int scrollback = 5000;
    bool mouseReporting = true;
    bool optionAsMeta = true;
    int cursorStyle = 5; // DECSCUSR: 1 blinking block ... 6 steady bar

    // The user's current preferences ("vorel.scrollback", "vorel.mouseReporting",
    // "vorel.optionAsMeta", "vorel.cursorStyle" with "vorel.cursorBlink"), the
    // scrollback kept between 0 and maximumScrollback. Every session reads them here.
    static TerminalSettings fromAppSettings();

    // Sets scrollback, mouse reporting and Alt-as-Meta, then writes the
    // cursor style into the terminal as if the host had sent it, so the host
    // may change the cursor again later.
    static void apply(TerminalView& view, const TerminalSettings& settings);
};

} // namespace vorel
