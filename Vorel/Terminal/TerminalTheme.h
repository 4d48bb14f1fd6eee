#pragma once

#include "Terminal/RGBAColor.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace vorel {

// A colour theme of the terminal: background, text, caret and selection
// colours and the ANSI palette (normal colours 0-7, bright 8-15).
struct TerminalTheme {
    QString id;
    QString name;
    RGBAColor background;
    RGBAColor foreground;
    RGBAColor cursor;
    RGBAColor selection;
    std::vector<RGBAColor> ansi;

    // The six built-in themes, "matrix" first; built once and shared.
    static const std::vector<TerminalTheme>& builtIn();
    // The built-in theme with exactly this id, else "matrix".
    static const TerminalTheme& lookup(const QString& id);

    QJsonObject toJson() const;
    // Every key is required (any length of "ansi"); throws JsonDecodeError.
    static TerminalTheme fromJson(const QJsonObject& object);

    bool operator==(const TerminalTheme&) const = default;
};

size_t qHash(const TerminalTheme& theme, size_t seed = 0) noexcept;

} // namespace vorel
