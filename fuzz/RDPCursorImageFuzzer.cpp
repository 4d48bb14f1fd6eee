// A server's cursor: the pointer update's size, hot spot, colour depth and
// XOR and AND masks come from the server, decoded into RGBA rows by FreeRDP
// into a buffer we size. Whatever they say, the image handed on holds
// exactly width × height × 4 bytes within the accepted size. FreeRDP itself
// is not instrumented, so each mask ends right at an unmapped page: a read
// past what the server sent stops the target there.

#include "FuzzQuiet.h"
#include "FuzzInput.h"
#include "RemoteDesktop/RDPCursorImage.h"

#include <freerdp/codec/color.h>
#include <freerdp/graphics.h>

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Bytes that end where an inaccessible page begins.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<BYTE>& bytes)
    {
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        length_ = (bytes.size() + page - 1) / page * page + page;
        base_ = static_cast<BYTE*>(::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) std::abort();
        ::mprotect(base_ + length_ - page, page, PROT_NONE);
        data_ = base_ + length_ - page - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
        size_ = bytes.size();
    }
    ~GuardedBytes() { ::munmap(base_, length_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    BYTE* data() const { return size_ ? data_ : nullptr; }
    UINT32 size() const { return UINT32(size_); }

private:
    BYTE* base_ = nullptr;
    BYTE* data_ = nullptr;
    std::size_t length_ = 0;
    std::size_t size_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vorel::fuzz::quietLogging();
    // FreeRDP's own log says why it refused each odd input; read before its first use.
    qputenv("WLOG_LEVEL", "OFF");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::FuzzInput in(data, size);
    static const UINT32 depths[] = {1, 8, 15, 16, 24, 32, 0, 7, 64};
    rdpPointer pointer{};
    pointer.size = sizeof(rdpPointer);
    // Sizes beyond the accepted ones come up now and then; most inputs stay small.
    pointer.width = in.byte() % 2 ? in.number(2) : in.byte() % 40;
    pointer.height = in.byte() % 2 ? in.number(2) : in.byte() % 40;
    pointer.xPos = in.number(2);
    pointer.yPos = in.number(2);
    pointer.xorBpp = depths[in.byte() % std::size(depths)];
    const bool withPalette = in.byte() % 2;
    // FreeRDP hands over the masks as they came: data and length agree.
    const std::size_t xorLength = in.number(2);
    const GuardedBytes xorMask(vorel::fuzz::copied(in.take(xorLength)));
    const GuardedBytes andMask(vorel::fuzz::copied(in.rest()));
    pointer.xorMaskData = xorMask.data();
    pointer.lengthXorMask = xorMask.size();
    pointer.andMaskData = andMask.data();
    pointer.lengthAndMask = andMask.size();

    gdiPalette palette{};
    palette.format = PIXEL_FORMAT_BGRX32;
    for (UINT32 i = 0; i < 256; ++i) palette.palette[i] = i * 0x010101u;

    const auto cursor = vorel::decodeCursorImage(pointer, withPalette ? &palette : nullptr);
    if (!cursor) return 0;
    if (!vorel::isAcceptedCursorSize(cursor->width, cursor->height) || cursor->width != pointer.width
        || cursor->height != pointer.height || cursor->rgba.size() != qsizetype(cursor->width) * cursor->height * 4)
        std::abort();
    return 0;
}
