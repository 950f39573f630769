#include "tavri_audio/wav/MappedRange.h"

#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TR::Audio
{
namespace
{
    thread_local FaultGuard* activeGuard = nullptr;
    struct sigaction previousAction {};

    /** Ours when the faulting address lies in the range this thread is
        reading; anything else goes to whatever handled SIGBUS before (the
        faulting instruction runs again and raises it there). */
    void onBusError (int, siginfo_t* info, void*)
    {
        const auto* address = static_cast<const std::uint8_t*> (info->si_addr);
        if (auto* guard = activeGuard; guard != nullptr && address >= guard->begin && address < guard->end)
            siglongjmp (guard->jump, 1);

        ::sigaction (SIGBUS, &previousAction, nullptr);
    }

    void installHandler()
    {
        static std::once_flag once;
        std::call_once (once, [] {
            struct sigaction action {};
            action.sa_sigaction = onBusError;
            action.sa_flags = SA_SIGINFO;
            sigemptyset (&action.sa_mask);
            ::sigaction (SIGBUS, &action, &previousAction);
        });
    }
} // namespace

MappedRange::MappedRange (int fd, std::int64_t offset, std::size_t size)
{
    struct stat info {};
    if (size == 0 || offset < 0 || ::fstat (fd, &info) != 0 || offset + (std::int64_t) size > (std::int64_t) info.st_size)
        return;

    installHandler();
    const auto page = (std::int64_t) ::sysconf (_SC_PAGESIZE);
    const auto start = offset - offset % page;
    mapped = (std::size_t) (offset - start) + size;
    // Populated up front: one call instead of a fault every few pages.
    base = ::mmap (nullptr, mapped, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, (off_t) start);
    if (base == MAP_FAILED)
    {
        base = nullptr;
        return;
    }
    bytes = static_cast<const std::uint8_t*> (base) + (offset - start);
    length = size;
}

MappedRange::~MappedRange()
{
    if (base != nullptr)
        ::munmap (base, mapped);
}

FaultGuard::FaultGuard (const MappedRange& range)
    : begin (range.data()), end (range.data() + range.size()), previous (activeGuard)
{
    activeGuard = this;
}

FaultGuard::~FaultGuard() { activeGuard = previous; }
} // namespace TR::Audio
