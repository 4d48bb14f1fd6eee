// A model's reply on hostile bytes: the streamed body cut into lines in
// chunks of varying size, each event line decoded, and the text parsed into
// a plan (only its whole lines when the body ends unconfirmed, as a cut reply
// is). Nothing may crash or hang, no planned command may be empty or hold a
// control character or a bidirectional control, and the line reader never
// holds more than its bound.

#include "FuzzQuiet.h"
#include "Assistant/ChatCompletionStream.h"
#include "Assistant/StreamLineReader.h"
#include "Assistant/VorelGateway.h"

#include <cstdint>
#include <cstdlib>

namespace {

void checkPlan(const QString& text)
{
    for (const vorel::PlannedCommand& command : vorel::VorelGateway::parsePlannedCommands(text)) {
        if (command.command.isEmpty()) std::abort();
        for (const QChar c : command.command) {
            const char16_t u = c.unicode();
            if (c.category() == QChar::Other_Control || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    if (size == 0) return 0;
    const qsizetype chunk = qsizetype(data[0] % 32) + 1;
    const QByteArrayView body(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);

    constexpr qsizetype bound = 4096;
    vorel::StreamLineReader reader(bound);
    QString reply;
    bool confirmed = false;
    for (qsizetype at = 0; at < body.size() && !confirmed; at += chunk) {
        for (const QByteArray& line : reader.feed(body.sliced(at, std::min(chunk, body.size() - at)))) {
            if (line.size() > bound) std::abort();
            const auto event = vorel::ChatCompletionStream::decodeEventLine(line);
            if (event.finishReason || event.kind == vorel::ChatCompletionStream::EventLine::Kind::done) confirmed = true;
            if (event.kind == vorel::ChatCompletionStream::EventLine::Kind::done) break;
            if (event.kind == vorel::ChatCompletionStream::EventLine::Kind::piece) reply += event.piece;
        }
        if (reader.overflowed()) break;
    }
    if (!confirmed) {
        const QString whole = vorel::VorelGateway::completeLines(reply);
        // A prefix that ends at a line break: cutting it again changes nothing.
        if (whole.size() > reply.size() || reply.first(whole.size()) != whole
            || vorel::VorelGateway::completeLines(whole) != whole)
            std::abort();
        checkPlan(whole);
    }
    checkPlan(reply);
    // The bytes themselves as a reply text, too.
    checkPlan(QString::fromUtf8(body));
    return 0;
}
