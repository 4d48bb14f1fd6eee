#pragma once

#include "Assistant/HistoryEntry.h"

#include <QList>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vorel {

// The completions offered for a command line being typed: whole commands
// that begin with the typed text (case-sensitive) and are longer than it,
// first from the history of the same saved connection, newest first, then
// from a fixed list of common commands; each text once, six at most.
namespace AutocompleteSuggestions {

inline constexpr int maximumCount = 6;

// The common commands, in the order they are offered. Several end with a
// space, ready for an argument.
const QStringList& builtInCommands();

// `entries` newest first. Entries without a connection never match, and
// neither does anything when `connectionId` is none.
QStringList suggestions(const QString& typedLine, const std::optional<QUuid>& connectionId,
                        const QList<HistoryEntry>& entries);

} // namespace AutocompleteSuggestions
} // namespace vorel
