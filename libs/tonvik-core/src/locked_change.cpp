#include "tonvik_core/locked_change.h"

#include <string>

namespace tonvik_core::file {

namespace {

class LockCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tonvik change lock"; }
    std::string message(int) const override { return "another process kept the file locked"; }
};

} // namespace

std::error_code lock_held_elsewhere() {
    static const LockCategory category;
    return {1, category};
}

std::error_code lock_for_change(const std::filesystem::path& path, ChangeLock& lock,
                                std::chrono::milliseconds bound) {
    const std::error_code error = ChangeLock::acquire(path, lock, bound);
    // Only the bound's own timed_out (generic), not a system error of that number from opening the lock file.
    return error == std::make_error_code(std::errc::timed_out) ? lock_held_elsewhere() : error;
}

} // namespace tonvik_core::file
