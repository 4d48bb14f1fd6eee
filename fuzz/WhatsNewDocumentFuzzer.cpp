// The what's-new document as the web site (or someone in its place) might
// send it: any bytes go through the validating parser in both languages;
// whatever it accepts must hold only texts within their limits and allowed
// addresses.

#include "FuzzQuiet.h"
#include "Services/WhatsNew.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const vorel::WhatsNew::Content& content, const vorel::WhatsNew::Sources& sources)
{
    using namespace vorel::WhatsNew;
    const auto within = [](const QString& text, int limit) { return characterCount(text) <= limit; };
    bool sound = content.version > 0 && !content.cards.isEmpty() && content.cards.size() <= 24
        && content.extensions.size() <= 8 && within(content.title, 120) && within(content.subtitle, 600);
    for (const Card& card : content.cards) {
        sound = sound && !card.id.isEmpty() && within(card.id, 64) && within(card.title, 120) && within(card.body, 600)
            && card.links.size() <= 4;
        for (const Link& link : card.links)
            sound = sound && (link.url.scheme() == QLatin1String("qrc") || isAllowedURL(link.url, sources));
    }
    if (!sound) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    static const vorel::WhatsNew::Sources sources{{QStringLiteral("vorel.example"), QStringLiteral("addons.mozilla.org")},
        QStringLiteral("/nonexistent")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("tr-TR")}) {
        if (const auto content = vorel::WhatsNew::parse(bytes, {language}, vorel::WhatsNew::distribution, sources))
            check(*content, sources);
    }
    return 0;
}
