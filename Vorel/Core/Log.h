#pragma once

#include <QLoggingCategory>
#include <QString>

namespace vorel::log {

// Every diagnostic line goes through here, behind its bracketed tag.
enum class Tag { vorel, rdp, browserBridge, whatsNew };

QString tagText(Tag tag);
void write(Tag tag, const QString& text);

} // namespace vorel::log

Q_DECLARE_LOGGING_CATEGORY(lcVorel)
