#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorel::net {

// A growable byte buffer with separate reader and writer indices.
//
// Copies and slices share storage; the first write through a buffer whose
// bytes another buffer can see copies them first (copy on write), so a slice
// handed to another layer never sees later writes and never pays for a copy
// it does not need. A buffer can also hand its next bytes over for good
// (readExclusiveSlice): the slice is then their only holder and may be written
// in place, which lets a receive path decrypt a packet where it arrived.
// Indices are 32-bit, as the wire protocols that use this buffer never carry
// more in one packet.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t initialCapacity);

    static ByteBuffer fromBytes(std::span<const std::uint8_t> bytes);
    static ByteBuffer fromString(std::string_view text);

    std::uint32_t readerIndex() const noexcept { return reader_; }
    std::uint32_t writerIndex() const noexcept { return writer_; }
    std::uint32_t readableBytes() const noexcept { return writer_ - reader_; }
    std::uint32_t capacity() const noexcept { return capacity_; }
    std::uint32_t writableBytes() const noexcept { return capacity_ - writer_; }

    // Both setters refuse (return false) an index outside [0, writerIndex] or
    // [readerIndex, capacity]; nothing changes then.
    bool setReaderIndex(std::uint32_t index) noexcept;
    bool setWriterIndex(std::uint32_t index) noexcept;
    // Moves the reader index by `offset`; refuses to leave the readable area.
    bool moveReaderIndex(std::int64_t offset) noexcept;
    bool moveWriterIndex(std::int64_t offset) noexcept;

    // Makes room for at least `count` more bytes after the writer index.
    void reserveWritable(std::size_t count);
    // Drops the bytes before the reader index.
    void discardReadBytes();
    void clear() noexcept;

    // The readable bytes as a view; valid until the next mutating call.
    std::span<const std::uint8_t> readableView() const noexcept;
    // Writable view of the readable bytes, copying shared storage first.
    std::span<std::uint8_t> mutableReadableView();
    // The free space after the writer index, for filling in place (a socket read); copies shared storage
    // first. Commit what was filled with moveWriterIndex.
    std::span<std::uint8_t> writableView();
    // View of `length` bytes at absolute `index`; empty optional when out of range.
    std::optional<std::span<const std::uint8_t>> viewBytes(std::uint32_t index, std::uint32_t length) const noexcept;

    // --- integers, big-endian -------------------------------------------------
    template <std::integral T>
    std::optional<T> getInteger(std::uint32_t index) const noexcept
    {
        auto view = viewBytes(index, sizeof(T));
        if (!view) return std::nullopt;
        std::make_unsigned_t<T> value = 0;
        for (std::uint8_t byte : *view) value = static_cast<std::make_unsigned_t<T>>((value << 8) | byte);
        return static_cast<T>(value);
    }

    template <std::integral T>
    std::optional<T> readInteger() noexcept
    {
        auto value = getInteger<T>(reader_);
        if (value) reader_ += sizeof(T);
        return value;
    }

    template <std::integral T>
    std::size_t writeInteger(T value)
    {
        std::uint8_t bytes[sizeof(T)];
        auto u = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = sizeof(T); i-- > 0;) {
            bytes[i] = static_cast<std::uint8_t>(u & 0xff);
            if constexpr (sizeof(T) > 1) u >>= 8;
        }
        return writeBytes(std::span<const std::uint8_t>(bytes, sizeof(T)));
    }

    // Overwrites bytes at an absolute index inside [0, writerIndex); false when out of range.
    template <std::integral T>
    bool setInteger(std::uint32_t index, T value)
    {
        std::uint8_t bytes[sizeof(T)];
        auto u = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = sizeof(T); i-- > 0;) {
            bytes[i] = static_cast<std::uint8_t>(u & 0xff);
            if constexpr (sizeof(T) > 1) u >>= 8;
        }
        return setBytes(index, std::span<const std::uint8_t>(bytes, sizeof(T)));
    }

    // --- bytes ----------------------------------------------------------------
    std::size_t writeBytes(std::span<const std::uint8_t> bytes);
    std::size_t writeString(std::string_view text);
    // Appends the readable bytes of `other` and consumes them from it.
    std::size_t writeBuffer(ByteBuffer& other);
    // Appends the readable bytes of `other`, leaving it unchanged.
    std::size_t writeImmutableBuffer(const ByteBuffer& other);
    std::size_t writeRepeating(std::uint8_t byte, std::size_t count);
    bool setBytes(std::uint32_t index, std::span<const std::uint8_t> bytes);

    std::optional<std::vector<std::uint8_t>> readBytes(std::uint32_t length);
    std::optional<std::string> readString(std::uint32_t length);
    // A buffer sharing this one's storage for the next `length` readable bytes.
    std::optional<ByteBuffer> readSlice(std::uint32_t length);
    // Hands the next `length` readable bytes over to the returned buffer: this buffer moves past them and can
    // never reach them again (its reader index cannot go back below them, nor can an index read or write
    // them). When no other buffer could see this one's bytes, the slice is their sole holder and writes to it
    // land in place; otherwise it copies on its first write as any slice does.
    std::optional<ByteBuffer> readExclusiveSlice(std::uint32_t length);
    std::optional<ByteBuffer> getSlice(std::uint32_t index, std::uint32_t length) const;
    std::optional<std::vector<std::uint8_t>> getBytes(std::uint32_t index, std::uint32_t length) const;

    std::vector<std::uint8_t> readableCopy() const;
    std::string readableString() const;

    // Equality compares the readable bytes only.
    friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) noexcept;

private:
    // The allocated bytes.
    struct Storage {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::uint32_t size = 0;
    };
    // One group of buffers that may see the same bytes of a storage: copies and slices join their source's
    // group, so writing in place is safe exactly when the group has one member. Groups on one storage see
    // disjoint bytes (an exclusive slice starts a group of its own only for bytes its source gave up).
    struct View {
        std::shared_ptr<Storage> storage;
    };

    std::uint8_t* base() const noexcept { return view_ ? view_->storage->bytes.get() + offset_ : nullptr; }
    bool sharesBytes() const noexcept { return view_ && view_.use_count() > 1; }
    void dropHandedOverStorage() noexcept;
    // Ensures bytes no other buffer sees, with room for `minimumCapacity` bytes from our offset.
    void makeUnique(std::size_t minimumCapacity);

    std::shared_ptr<View> view_;
    std::uint32_t offset_ = 0;   // where this buffer starts inside the storage (slices)
    std::uint32_t floor_ = 0;    // indices below it were handed over by readExclusiveSlice
    std::uint32_t capacity_ = 0; // bytes usable from offset_
    std::uint32_t reader_ = 0;
    std::uint32_t writer_ = 0;
};

// Makes buffers; kept as a type so pipelines can carry one and tests can count.
class ByteBufferAllocator {
public:
    ByteBuffer buffer(std::size_t capacity) const { return ByteBuffer(capacity); }
};

} // namespace vorel::net
