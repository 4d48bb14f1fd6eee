#pragma once

#include <QString>

#include <optional>

namespace vorel {

// Guesses a server's operating system from the first output of its shell
// (the banner, the message of the day, the prompt), for the connection's icon
// and for how commands are typed. Reads at most the first 4 KiB of text.
class OSDetector {
public:
    // The system `text` names, if any: a distribution's name wins over a
    // plain "linux", and a name that only appears as a prompt's host name
    // ("user@debian") counts least; a user name ("ubuntu@host") never counts.
    static std::optional<QString> detect(const QString& text);

    // Feeds more output; gives the hint once, the first time one is found.
    std::optional<QString> scan(const QString& text);
    const std::optional<QString>& detected() const { return detected_; }
    // Found, or read as far as it reads: more output changes nothing.
    bool finished() const { return done_; }

private:
    QString buffer_;
    bool done_ = false;
    std::optional<QString> detected_;
};

} // namespace vorel
