#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

namespace TR::Audio
{
/** A byte range of an open file mapped read-only from the page cache, so its
    bytes are read where the system keeps them instead of being copied out
    first. A mapped page that cannot be read (the file cut short by another
    process, an I/O error, a hole on a full tmpfs) raises SIGBUS on access:
    reads go through readGuarded, which turns that into a return. */
class MappedRange
{
public:
    /** Maps [offset, offset + size); null data() when the file is now shorter
        or the system would not map it. */
    MappedRange (int fd, std::int64_t offset, std::size_t size);
    ~MappedRange();

    const std::uint8_t* data() const { return bytes; }
    std::size_t size() const { return length; }

private:
    void* base = nullptr;
    std::size_t mapped = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;

    MappedRange (const MappedRange&) = delete;
    MappedRange& operator= (const MappedRange&) = delete;
};

/** While one of these lives on a thread, a SIGBUS on that thread from a read
    inside the range jumps back to its sigsetjmp point. */
struct FaultGuard
{
    explicit FaultGuard (const MappedRange& range);
    ~FaultGuard();

    sigjmp_buf jump;
    const std::uint8_t* begin;
    const std::uint8_t* end;
    FaultGuard* previous;
};

/** Calls read() on the mapped bytes; false when a page of them faulted part
    way (read()'s frames jumped over must hold nothing to destroy). */
template <typename Read>
bool readGuarded (const MappedRange& range, Read&& read)
{
    FaultGuard guard (range);
    if (sigsetjmp (guard.jump, 1) != 0)
        return false;
    read (range.data());
    return true;
}
} // namespace TR::Audio
