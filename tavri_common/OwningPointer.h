#pragma once

#include <utility>

/** Owns at most one heap object through a raw pointer. Assigning a new object
    deletes the previous one; destruction deletes the object. Not copyable. */
template <typename T>
class OwningPointer
{
public:
    OwningPointer() = default;
    explicit OwningPointer (T* object) noexcept : ptr (object) {}
    OwningPointer (OwningPointer&& other) noexcept : ptr (std::exchange (other.ptr, nullptr)) {}
    ~OwningPointer() { reset(); }

    OwningPointer (const OwningPointer&) = delete;
    OwningPointer& operator= (const OwningPointer&) = delete;

    OwningPointer& operator= (OwningPointer&& other) noexcept
    {
        if (this != &other)
            reset (std::exchange (other.ptr, nullptr));
        return *this;
    }

    OwningPointer& operator= (T* object)
    {
        reset (object);
        return *this;
    }

    void reset (T* object = nullptr)
    {
        // The new object is in place before the old one goes, so a destructor
        // that looks back at this pointer never sees a deleted object.
        auto* old = std::exchange (ptr, object);
        if (old != object)
            delete old;
    }

    T* get() const noexcept { return ptr; }
    T* operator->() const noexcept { return ptr; }
    T& operator*() const noexcept { return *ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }
    bool operator== (std::nullptr_t) const noexcept { return ptr == nullptr; }

private:
    T* ptr = nullptr;
};
