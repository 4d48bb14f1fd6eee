// The texts a server's certificate puts in front of the user: host, names,
// issuer and fingerprints arrive as any bytes (FreeRDP passes them on as C
// strings). Whatever they hold, the question shown must keep its own lines:
// no server text may add a line break, a control or a bidirectional
// formatting character to the title or the body.

#include "FuzzQuiet.h"
#include "RemoteDesktop/RDPCertificateQuestion.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool isUnsafe(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E
        || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void requireShownSafely(const QString& text)
{
    for (char32_t c : text.toUcs4())
        if (isUnsafe(c)) std::abort();
}

// The question's own line breaks: the same question about plain texts.
qsizetype lineBreaks(const QString& text) { return text.count(u'\n'); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vorel::fuzz::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6) return 0;
    const quint16 port = quint16(data[0] << 8 | data[1]);
    const quint32 flags = quint32(data[2]) << 24 | quint32(data[3]) << 16 | quint32(data[4]) << 8 | data[5];
    // Eight texts separated by NUL; one that is missing reaches the question as a null pointer.
    std::array<std::optional<std::string>, 8> texts;
    std::size_t at = 6;
    for (auto& text : texts) {
        if (at > size) break;
        std::size_t end = at;
        while (end < size && data[end] != 0) ++end;
        text = std::string(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
    }
    const auto shown = [&](std::size_t i) {
        const QString text = vorel::RDPCertificateQuestion::shown(texts[i] ? texts[i]->c_str() : nullptr);
        requireShownSafely(text);
        return text;
    };

    vorel::RDPCertificateFacts facts;
    facts.host = shown(0);
    facts.port = port;
    facts.commonName = shown(1);
    facts.subject = shown(2);
    facts.issuer = shown(3);
    facts.fingerprint = shown(4);
    facts.flags = flags;
    facts.oldSubject = shown(5);
    facts.oldIssuer = shown(6);
    facts.oldFingerprint = shown(7);

    vorel::RDPCertificateFacts plain;
    plain.host = plain.commonName = plain.subject = plain.issuer = plain.fingerprint = QStringLiteral("x");
    plain.oldSubject = plain.oldIssuer = plain.oldFingerprint = QStringLiteral("x");
    plain.port = port;
    plain.flags = flags;

    using Question = vorel::RDPCertificateQuestion;
    for (const bool changed : {false, true}) {
        const Question question = changed ? Question::changedCertificate(facts) : Question::firstUse(facts);
        const Question reference = changed ? Question::changedCertificate(plain) : Question::firstUse(plain);
        if (lineBreaks(question.body) != lineBreaks(reference.body) || question.title.contains(u'\n')) std::abort();
        if (question.buttons.size() != reference.buttons.size()) std::abort();
        for (int button = 0; button < question.buttons.size(); ++button)
            if (question.resultFor(button) > 2) std::abort();
        if (question.resultFor(question.cancelButton) != 0) std::abort();
    }
    return 0;
}
