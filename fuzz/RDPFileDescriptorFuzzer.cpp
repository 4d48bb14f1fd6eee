// A remote desktop's clipboard file list on hostile bytes: no input may
// crash, read past its end, or yield an entry that escapes the paste folder.

#include "FuzzQuiet.h"
#include "RemoteDesktop/RDPFileDescriptorList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto entries = vorel::RDPFileDescriptorList::parse(bytes);
    if (!entries) return 0;
    quint64 total = 0;
    for (const auto& entry : *entries) {
        if (entry.name.isEmpty() || entry.name.startsWith(u'/') || entry.name.contains(QStringLiteral("..")))
            std::abort();
        if (!entry.dir) total += entry.size;
    }
    if (total > vorel::RDPFileDescriptorList::maxPasteBytes) std::abort();
    // What parses, builds back into a list of the same entries.
    const auto again = vorel::RDPFileDescriptorList::parse(vorel::RDPFileDescriptorList::build(*entries));
    if (!again || again->size() != entries->size()) std::abort();
    return 0;
}
