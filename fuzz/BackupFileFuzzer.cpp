// Backup files on hostile input: the outer object, the sealed payload's JSON,
// and whole files with a cheap round count. Refusals are the expected outcome;
// no input may crash, read out of bounds or grow memory without bound.

#include "FuzzQuiet.h"
#include "Backup/BackupEnvelope.h"
#include "Backup/BackupError.h"
#include "Backup/BackupPayload.h"
#include "Backup/BackupSealing.h"
#include "Core/JsonCoders.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    try {
        switch (data[0] % 3) {
        case 0:
            vorel::BackupEnvelope::read(rest);
            break;
        case 1:
            vorel::BackupPayload::decode(rest).encode();
            break;
        default:
            // Derivation is the only slow step; keep it short so the fuzzer explores the rest.
            if (vorel::BackupEnvelope::read(rest).rounds <= 1000) vorel::decryptBackup(rest, QStringLiteral("pw"));
            break;
        }
    } catch (const vorel::BackupError&) {
    } catch (const vorel::JsonDecodeError&) {
    }
    return 0;
}
