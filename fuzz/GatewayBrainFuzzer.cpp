// The built-in assistant service's answer to "brain": whatever it sends,
// a system prompt is taken only from a JSON object of texts with a
// non-empty "system", and is exactly that text.

#include "FuzzQuiet.h"
#include "Assistant/VorelGateway.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vorel::fuzz::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto prompt = vorel::VorelGateway::brainPromptFrom(body);
    if (!prompt) return 0;
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    if (prompt->isEmpty() || object.value(QStringLiteral("system")).toString() != *prompt) std::abort();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!it.value().isString()) std::abort();
    return 0;
}
