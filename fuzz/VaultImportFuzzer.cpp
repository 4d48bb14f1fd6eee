// Other password managers' export files, as a user picks them: JSON or CSV,
// any encoding, any size below the cap. Parsing either gives items or one of
// the three failures; nothing else may escape, and every item it gives must
// be one the importer could store.
#include "FuzzQuiet.h"
#include "Vault/VaultImport.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    using vorel::VaultImport::Item;
    try {
        for (const Item& item : vorel::VaultImport::parse(bytes)) {
            // A login has a user name or a secret; a note has its text.
            if (item.password.isEmpty() && item.username.isEmpty()) std::abort();
            if (item.kind != vorel::VaultKind::password && item.kind != vorel::VaultKind::note) std::abort();
        }
    } catch (const vorel::VaultImport::Failure& failure) {
        if (failure.description().isEmpty()) std::abort();
    }
    // The tokenizer alone, on the same bytes read as Latin-1: no row of it
    // is ever empty (an empty line is one empty field).
    for (const QStringList& row : vorel::VaultImport::csvRows(QString::fromLatin1(bytes)))
        if (row.isEmpty()) std::abort();
    return 0;
}
