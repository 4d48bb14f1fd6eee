#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vorel {

// A known OpenAI-compatible service: picking it fills the base URL and a
// suggested model; the key stays the user's.
struct AIServicePreset {
    QString id; // the picker's label, also its identity
    QString baseURL;
    QString model;
    QString keyHint;

    static const QList<AIServicePreset>& all();
    static std::optional<AIServicePreset> named(const QString& id);
    // The first preset (Custom aside) whose base URL is exactly `baseURL`.
    static std::optional<QString> matching(const QString& baseURL);
    // The key field's title for the selected preset.
    static QString keyHintFor(const QString& id);
    static QString customId() { return QStringLiteral("Custom"); }
};

} // namespace vorel
