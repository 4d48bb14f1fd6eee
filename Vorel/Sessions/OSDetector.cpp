/*
 * Searches shell output for known system names and picks one by how it appears, then by which
 * comes first. scan() gathers the pieces of output and runs detect() over everything gathered so
 * far, so a name split between two pieces is still found. The first hint of whatever rank ends the
 * scan; without one it ends once the text has grown past the limit.
 */
#include "Sessions/OSDetector.h"

#include <array>

namespace vorel {

namespace {
constexpr int scanLimit = 4096;
} // namespace

std::optional<QString> OSDetector::detect(const QString& text)
{
    struct Needle {
        QLatin1StringView needle;
        QLatin1StringView hint;
    };
    static const std::array<Needle, 19> table{{
        {QLatin1StringView("ubuntu"), QLatin1StringView("ubuntu")},
        {QLatin1StringView("debian"), QLatin1StringView("debian")},
        {QLatin1StringView("raspbian"), QLatin1StringView("debian")},
        {QLatin1StringView("rocky"), QLatin1StringView("rocky")},
        {QLatin1StringView("almalinux"), QLatin1StringView("alma")},
        {QLatin1StringView("centos"), QLatin1StringView("centos")},
        {QLatin1StringView("red hat"), QLatin1StringView("rhel")},
        {QLatin1StringView("rhel"), QLatin1StringView("rhel")},
        {QLatin1StringView("fedora"), QLatin1StringView("fedora")},
        {QLatin1StringView("alpine"), QLatin1StringView("alpine")},
        {QLatin1StringView("arch linux"), QLatin1StringView("arch")},
        {QLatin1StringView("opensuse"), QLatin1StringView("suse")},
        {QLatin1StringView("suse"), QLatin1StringView("suse")},
        {QLatin1StringView("freebsd"), QLatin1StringView("freebsd")},
        {QLatin1StringView("openbsd"), QLatin1StringView("openbsd")},
        {QLatin1StringView("microsoft windows"), QLatin1StringView("windows")},
        {QLatin1StringView("windows"), QLatin1StringView("windows")},
        {QLatin1StringView("darwin"), QLatin1StringView("macos")},
        {QLatin1StringView("linux"), QLatin1StringView("linux")},
    }};
    struct Candidate {
        qsizetype position;
        QString hint;
    };
    // Matches fall into three ranks, and each rank keeps its leftmost one, whatever the table's
    // order. In "Debian GNU/Linux" the specific "debian" beats the generic "linux"; in
    // "root@debian" with a "Linux" elsewhere, the weak host name still beats the generic one.
    std::optional<Candidate> specific, weak, generic;
    auto keep = [](std::optional<Candidate>& slot, qsizetype position, const QString& hint) {
        if (!slot || position < slot->position) slot = Candidate{position, hint};
    };
    const QString lower = text.toLower();
    // Positions outside the text read as a space, so a name at either end has no @ beside it.
    auto charAt = [&](qsizetype i) { return i >= 0 && i < lower.size() ? lower[i] : QLatin1Char(' '); };
    for (const Needle& row : table) {
        qsizetype from = 0;
        for (;;) {
            const qsizetype position = lower.indexOf(row.needle, from);
            if (position < 0) break;
            // The search goes on behind a skipped name: after "ubuntu@web" the same name may still
            // appear in a banner, where it counts.
            from = position + row.needle.size();
            if (charAt(from) == QLatin1Char('@')) continue;     // a user name
            if (charAt(position - 1) == QLatin1Char('@')) {     // the host name of a prompt
                keep(weak, position, row.hint);
                continue;
            }
            keep(row.hint == QLatin1String("linux") ? generic : specific, position, row.hint);
            // Later matches of this name lie further right and could not replace this one.
            break;
        }
    }
    if (specific) return specific->hint;
    if (weak) return weak->hint;
    if (generic) return generic->hint;
    return std::nullopt;
}

std::optional<QString> OSDetector::scan(const QString& text)
{
    if (done_) return std::nullopt;
    buffer_ += text;
    // The piece that crosses the limit is still searched; the calls after it return at once.
    if (buffer_.size() > scanLimit) done_ = true;
    const auto hint = detect(buffer_);
    if (!hint) return std::nullopt;
    done_ = true;
    buffer_.clear();
    detected_ = hint;
    return hint;
}

} // namespace vorel
