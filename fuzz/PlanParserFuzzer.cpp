// A model's reply on hostile bytes: the streamed body cut into lines in
// chunks of varying size, each event line decoded, and the text parsed into
// a plan. Nothing may crash or hang, no planned command may be empty or hold
// a control character, and the line reader never holds more than its bound.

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
        for (const QChar c : command.command)
            if (c.category() == QChar::Other_Control) std::abort();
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
    for (qsizetype at = 0; at < body.size(); at += chunk) {
        for (const QByteArray& line : reader.feed(body.sliced(at, std::min(chunk, body.size() - at)))) {
            if (line.size() > bound) std::abort();
            const auto event = vorel::ChatCompletionStream::decodeEventLine(line);
            if (event.kind == vorel::ChatCompletionStream::EventLine::Kind::piece) reply += event.piece;
        }
        if (reader.overflowed()) break;
    }
    checkPlan(reply);
    // The bytes themselves as a reply text, too.
    checkPlan(QString::fromUtf8(body));
    return 0;
}
