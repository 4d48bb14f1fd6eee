/*
 * Implements a byte buffer whose copies and slices share storage until one of them writes.
 * Positions count from offset_ and keep the order floor_ <= reader_ <= writer_ <= capacity_.
 * Writes go through makeUnique, directly or by reserveWritable, which copies the bytes when
 * another buffer could see them or when room is short. The use count of view_ decides that, so a
 * slice must share its source's View unless the source has given the bytes up.
 */
#include "ByteBuffer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vorel::net {

namespace {
// Indices and capacities are 32-bit, so a larger storage could not be addressed.
constexpr std::size_t maxCapacity = std::numeric_limits<std::uint32_t>::max();

std::uint32_t checkedCapacity(std::size_t wanted)
{
    if (wanted > maxCapacity) throw std::length_error("ByteBuffer larger than 4 GiB");
    return static_cast<std::uint32_t>(wanted);
}
} // namespace

ByteBuffer::ByteBuffer(std::size_t initialCapacity)
{
    // A capacity of zero allocates nothing; view_ stays null until the first write.
    if (initialCapacity > 0) makeUnique(initialCapacity);
}

ByteBuffer ByteBuffer::fromBytes(std::span<const std::uint8_t> bytes)
{
    ByteBuffer buffer(bytes.size());
    buffer.writeBytes(bytes);
    return buffer;
}

ByteBuffer ByteBuffer::fromString(std::string_view text)
{
    ByteBuffer buffer(text.size());
    buffer.writeString(text);
    return buffer;
}

bool ByteBuffer::setReaderIndex(std::uint32_t index) noexcept
{
    // Indices below floor_ belong to an exclusive slice, whose holder may be rewriting those
    // bytes.
    if (index > writer_ || index < floor_) return false;
    reader_ = index;
    return true;
}

bool ByteBuffer::setWriterIndex(std::uint32_t index) noexcept
{
    if (index < reader_ || index > capacity_) return false;
    writer_ = index;
    return true;
}

bool ByteBuffer::moveReaderIndex(std::int64_t offset) noexcept
{
    // Signed 64-bit arithmetic lets reader 4 moved by -5 become -1 and be refused, where 32
    // unsigned bits would wrap to a huge index.
    const std::int64_t target = static_cast<std::int64_t>(reader_) + offset;
    if (target < floor_ || target > writer_) return false;
    reader_ = static_cast<std::uint32_t>(target);
    return true;
}

bool ByteBuffer::moveWriterIndex(std::int64_t offset) noexcept
{
    const std::int64_t target = static_cast<std::int64_t>(writer_) + offset;
    if (target < reader_ || target > capacity_) return false;
    writer_ = static_cast<std::uint32_t>(target);
    return true;
}

// The capacity is counted from offset_, not from the writer index. Pointers and spans taken
// earlier may refer to the old storage afterwards, so callers ask base() again.
void ByteBuffer::makeUnique(std::size_t minimumCapacity)
{
    const bool shared = sharesBytes();
    if (view_ && !shared && minimumCapacity <= capacity_) return;

    std::size_t newCapacity = std::max<std::size_t>(minimumCapacity, capacity_);
    if (!view_ || minimumCapacity > capacity_) {
        // Grow geometrically so a stream of small writes stays linear.
        std::size_t grown = std::max<std::size_t>(64, std::size_t(capacity_) * 2);
        // With capacity 64, a need of 100 gives 128 and a need of 200 gives 200. A copy made just
        // to end sharing skips this and keeps its capacity.
        newCapacity = std::min(maxCapacity, std::max(newCapacity, grown));
    }
    auto fresh = std::make_shared<Storage>();
    fresh->size = checkedCapacity(newCapacity);
    fresh->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(fresh->size);
    // Bytes below the floor were handed over and are no longer ours to read.
    if (view_ && writer_ > floor_) std::memcpy(fresh->bytes.get() + floor_, base() + floor_, writer_ - floor_);
    view_ = std::make_shared<View>(View{std::move(fresh)});
    // The bytes were copied to the same positions relative to the buffer's start, so reader_,
    // writer_ and floor_ stay correct and just the offset is reset.
    offset_ = 0;
    capacity_ = view_->storage->size;
}

void ByteBuffer::reserveWritable(std::size_t count)
{
    // Added in size_t, so that a total past 32 bits reaches checkedCapacity and throws instead of
    // wrapping.
    const std::size_t needed = std::size_t(writer_) + count;
    makeUnique(checkedCapacity(needed));
}

void ByteBuffer::discardReadBytes()
{
    if (reader_ == 0) return;
    const std::uint32_t readable = readableBytes();
    if (view_ && !sharesBytes() && floor_ == 0) {
        // Source and target may overlap, hence memmove. With reader 10 and writer 25, the 15 bytes
        // land at 0 and the writer becomes 15.
        std::memmove(base(), base() + reader_, readable);
    } else if (readable > 0) {
        // Moving the bytes down would overwrite bytes another buffer sees or was given: copy them out.
        auto fresh = std::make_shared<Storage>();
        // Keeps the room this buffer still had: capacity 100 with floor 40 and 20 readable bytes
        // gives 60.
        fresh->size = std::max<std::uint32_t>(readable, capacity_ - floor_);
        fresh->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(fresh->size);
        std::memcpy(fresh->bytes.get(), base() + reader_, readable);
        view_ = std::make_shared<View>(View{std::move(fresh)});
        offset_ = 0;
        capacity_ = view_->storage->size;
        floor_ = 0;
    } else if (floor_ > 0) {
        dropHandedOverStorage();
    }
    // If the storage is shared, the floor is 0 and nothing is readable, resetting the indices is
    // enough: the next write copies through makeUnique.
    reader_ = 0;
    writer_ = readable;
}

void ByteBuffer::clear() noexcept
{
    // Without a floor the storage is kept for reuse, even when shared.
    if (floor_ > 0) dropHandedOverStorage();
    reader_ = writer_ = 0;
}

void ByteBuffer::dropHandedOverStorage() noexcept
{
    // Indices restart at 0, where the handed-over bytes live: start again with no storage instead.
    view_.reset();
    offset_ = capacity_ = floor_ = 0;
}

std::span<const std::uint8_t> ByteBuffer::readableView() const noexcept
{
    if (!view_) return {};
    return {base() + reader_, readableBytes()};
}

std::span<std::uint8_t> ByteBuffer::mutableReadableView()
{
    if (!view_) return {};
    // Must come before base(), since it may replace the storage.
    makeUnique(capacity_);
    return {base() + reader_, readableBytes()};
}

std::span<std::uint8_t> ByteBuffer::writableView()
{
    if (!view_) return {};
    // This ends sharing but does not grow the buffer: a full buffer gives an empty span, so call
    // reserveWritable first to be sure of room.
    makeUnique(capacity_);
    return {base() + writer_, writableBytes()};
}

std::optional<std::span<const std::uint8_t>> ByteBuffer::viewBytes(std::uint32_t index, std::uint32_t length) const noexcept
{
    // The sum is 64-bit, as index 0xffffffff with length 2 would wrap to 1 and pass the check.
    if (std::uint64_t(index) + length > writer_ || index < floor_) return std::nullopt;
    if (length == 0) return std::span<const std::uint8_t>();
    return std::span<const std::uint8_t>(base() + index, length);
}

std::size_t ByteBuffer::writeBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return 0;
    // May free the old storage, so bytes must not point into this buffer; writeImmutableBuffer
    // copies first for that reason.
    reserveWritable(bytes.size());
    std::memcpy(base() + writer_, bytes.data(), bytes.size());
    writer_ += static_cast<std::uint32_t>(bytes.size());
    return bytes.size();
}

std::size_t ByteBuffer::writeString(std::string_view text)
{
    return writeBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::size_t ByteBuffer::writeBuffer(ByteBuffer& other)
{
    if (&other == this) {
        // Appending a buffer to itself consumes the old readable part and leaves the new copy:
        // reader 2 and writer 5 become reader 5 and writer 8.
        const std::uint32_t end = writer_;
        const std::size_t written = writeImmutableBuffer(other);
        reader_ = end;
        return written;
    }
    const std::size_t written = writeImmutableBuffer(other);
    other.reader_ = other.writer_;
    return written;
}

std::size_t ByteBuffer::writeImmutableBuffer(const ByteBuffer& other)
{
    // Copy the view first: writing may reallocate storage the view points into.
    if (view_ && other.view_ && other.view_->storage == view_->storage) {
        // Storages are compared rather than views, because an exclusive slice has a View of its
        // own on the same storage.
        const auto copy = other.readableCopy();
        return writeBytes(copy);
    }
    return writeBytes(other.readableView());
}

std::size_t ByteBuffer::writeRepeating(std::uint8_t byte, std::size_t count)
{
    if (count == 0) return 0;
    reserveWritable(count);
    std::memset(base() + writer_, byte, count);
    writer_ += static_cast<std::uint32_t>(count);
    return count;
}

bool ByteBuffer::setBytes(std::uint32_t index, std::span<const std::uint8_t> bytes)
{
    if (std::uint64_t(index) + bytes.size() > writer_ || index < floor_) return false;
    if (bytes.empty()) return true;
    makeUnique(capacity_);
    // memmove allows the source to overlap the target within one storage.
    std::memmove(base() + index, bytes.data(), bytes.size());
    return true;
}

std::optional<std::vector<std::uint8_t>> ByteBuffer::getBytes(std::uint32_t index, std::uint32_t length) const
{
    auto view = viewBytes(index, length);
    if (!view) return std::nullopt;
    return std::vector<std::uint8_t>(view->begin(), view->end());
}

std::optional<std::vector<std::uint8_t>> ByteBuffer::readBytes(std::uint32_t length)
{
    // A length beyond the writer gives nothing and leaves the reader where it was.
    auto bytes = getBytes(reader_, length);
    if (bytes) reader_ += length;
    return bytes;
}

std::optional<std::string> ByteBuffer::readString(std::uint32_t length)
{
    auto view = viewBytes(reader_, length);
    if (!view) return std::nullopt;
    reader_ += length;
    return std::string(reinterpret_cast<const char*>(view->data()), view->size());
}

std::optional<ByteBuffer> ByteBuffer::getSlice(std::uint32_t index, std::uint32_t length) const
{
    if (std::uint64_t(index) + length > writer_ || index < floor_) return std::nullopt;
    ByteBuffer slice;
    if (length == 0) return slice;
    slice.view_ = view_;
    // Offsets add up: index 4 in a slice that starts at 10 starts the new slice at 14.
    slice.offset_ = offset_ + index;
    // Ending the capacity at the slice's last byte makes an append move to new storage instead of
    // running over the source's following bytes.
    slice.capacity_ = length;
    slice.writer_ = length;
    return slice;
}

std::optional<ByteBuffer> ByteBuffer::readSlice(std::uint32_t length)
{
    auto slice = getSlice(reader_, length);
    if (slice) reader_ += length;
    return slice;
}

std::optional<ByteBuffer> ByteBuffer::readExclusiveSlice(std::uint32_t length)
{
    auto slice = getSlice(reader_, length);
    if (!slice) return std::nullopt;
    reader_ += length;
    // Raising the floor is what makes the slice exclusive. A use count of 2 below means this
    // buffer and the new slice, so no third buffer is in the group.
    floor_ = reader_;
    // Nobody else sees our bytes and we gave these up: the slice starts a group of its own.
    if (slice->view_ && view_.use_count() == 2) slice->view_ = std::make_shared<View>(*view_);
    return slice;
}

std::vector<std::uint8_t> ByteBuffer::readableCopy() const
{
    const auto view = readableView();
    return {view.begin(), view.end()};
}

std::string ByteBuffer::readableString() const
{
    const auto view = readableView();
    return {reinterpret_cast<const char*>(view.data()), view.size()};
}

bool operator==(const ByteBuffer& a, const ByteBuffer& b) noexcept
{
    const auto x = a.readableView();
    const auto y = b.readableView();
    // An empty view may have a null pointer, which memcmp must not be given.
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size()) == 0);
}

} // namespace vorel::net
