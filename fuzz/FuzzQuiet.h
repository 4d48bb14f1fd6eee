#pragma once

// Fuzz targets feed parsers millions of bad inputs, and the diagnostic lines
// the code logs for each would fill the disk (hundreds of megabytes in
// minutes) and slow every run. A target calls quietLogging() first thing in
// its LLVMFuzzerTestOneInput: every logging category is switched off, so no
// message is even formatted, and whatever is still logged goes nowhere.
// A crash report is unaffected: the sanitizers and libFuzzer write their own.

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

namespace vorel::fuzz {

inline void quietLogging()
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
}

} // namespace vorel::fuzz
