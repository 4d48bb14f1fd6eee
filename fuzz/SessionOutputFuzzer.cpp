// What a server's output asks of a session: an OSC 52 clipboard payload, an
// OSC 133 "D" exit code, the system named in a banner or prompt, and a
// password prompt after the pre-command. Any bytes go through each rule;
// what comes out must be what the input really said.

#include "FuzzQuiet.h"
#include "Sessions/OSDetector.h"
#include "Sessions/PromptAnswerWatch.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/TerminalEngine.h"

#include <QSet>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

void checkHint(const std::optional<QString>& hint)
{
    static const QSet<QString> known{"ubuntu", "debian", "rocky", "alma", "centos", "rhel", "fedora", "alpine", "arch",
        "suse", "freebsd", "openbsd", "windows", "macos", "linux"};
    if (hint && !known.contains(*hint)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vorel::fuzz::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString text = QString::fromUtf8(bytes);
    using vorel::TerminalSession;
    switch (data[0] % 4) {
    case 0: {
        const auto clipboard = TerminalSession::clipboardText(bytes);
        if (!clipboard) break;
        // The text is exactly what the base64 after the first ";" says.
        const QByteArrayView encoded = bytes.sliced(bytes.indexOf(';') + 1);
        if (clipboard->isEmpty() || encoded.size() > vorel::TerminalEngine::clipboardPayloadBound
            || clipboard->toUtf8() != QByteArray::fromBase64(encoded.toByteArray()))
            std::abort();
        break;
    }
    case 1: {
        const auto code = TerminalSession::promptExitCode(text);
        if (code && !text.contains(QString::number(*code).remove(u'-'))) std::abort();
        break;
    }
    case 2: {
        checkHint(TerminalSession::detectOS(text));
        // The same output arriving in pieces, as a session scans it.
        vorel::OSDetector detector;
        for (qsizetype at = 0; at < text.size() && !detector.finished(); at += 7) checkHint(detector.scan(text.mid(at, 7)));
        break;
    }
    case 3: {
        const bool prompt = vorel::PromptAnswerWatch::looksLikePasswordPrompt(text);
        if (prompt != TerminalSession::looksLikePasswordPrompt(text)) std::abort();
        if (prompt && (!text.trimmed().endsWith(u':') || !text.toLower().contains(QLatin1String("password"))))
            std::abort();
        vorel::PromptAnswerWatch watch(vorel::Clock::system());
        watch.arm();
        int seen = 0;
        for (qsizetype at = 0; at < text.size(); at += 5) seen += watch.promptSeen(text.mid(at, 5));
        if (seen > 1) std::abort();
        break;
    }
    }
    return 0;
}
