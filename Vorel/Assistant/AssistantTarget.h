#pragma once

#include <QString>

#include <optional>

namespace vorel {

// The session a conversation belongs to, as the conversation sees it: the
// only place its commands are typed. The conversation holds it weakly (a
// session owns its conversation) and tells it nothing; the session calls
// AIChatModel::shellStateChanged whenever one of these answers may change.
class AssistantTarget {
public:
    // What the session has learnt from its shell's prompt marks (OSC 133).
    struct ShellState {
        bool promptMarkSeen = false; // an "A" was seen
        quint64 commandEnds = 0;     // "D" marks seen so far
        std::optional<qint32> lastExitCode; // of the last "D", when it carried one
        bool atPrompt = false;       // an "A" after the last "D", on the normal screen

        // The shell marks its prompts and the ends of its commands.
        bool integrated() const { return promptMarkSeen && commandEnds > 0; }
    };

    virtual ~AssistantTarget() = default;

    virtual bool isConnected() const = 0;
    virtual bool isRemoteDesktop() const = 0;
    // The title the panel's subtitle shows (host names masked as the session masks them).
    virtual QString assistantTitle() const = 0;
    virtual ShellState shellState() const = 0;
    // Types the command for the user and records it in the history.
    virtual void runCommand(const QString& command) = 0;
};

} // namespace vorel
