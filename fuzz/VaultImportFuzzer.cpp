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
    // is ever empty (an empty line is one empty field), and none goes past
    // the caps.
    try {
        const auto rows = vorel::VaultImport::csvRows(QString::fromLatin1(bytes));
        if (rows.size() > vorel::VaultImport::maximumRows) std::abort();
        for (const vorel::VaultImport::CsvRow& row : rows) {
            if (row.size() == 0 || row.size() > vorel::VaultImport::maximumFieldsPerRow) std::abort();
            for (qsizetype i = 0; i < row.size(); ++i)
                if (row.field(i).size() > vorel::VaultImport::maximumFieldLength) std::abort();
        }
    } catch (const vorel::VaultImport::Failure& failure) {
        if (failure.failureCase() != vorel::VaultImport::Failure::Case::unreadable) std::abort();
    }
    return 0;
}
