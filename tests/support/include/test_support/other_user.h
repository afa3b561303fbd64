#pragma once
// Writing as someone else: root writes into a read-only folder anyway, so a test that needs a write to be
// refused there drops its effective user while it writes.

#include <cstdlib>

#include <unistd.h>

namespace tonvik_test {

// While it lives, the process's effective user and group are "nobody" (65534) when it runs as root, and
// unchanged otherwise. The folders on the way to what it reads must be open to others (mkdtemp makes 0700).
class AsAnotherUser {
public:
    AsAnotherUser() {
        if (::geteuid() == 0) {
            if (::setegid(65534) != 0 || ::seteuid(65534) != 0) std::abort();
            root_ = true;
        }
    }
    ~AsAnotherUser() {
        if (root_ && (::seteuid(0) != 0 || ::setegid(0) != 0)) std::abort();
    }
    AsAnotherUser(const AsAnotherUser&) = delete;
    AsAnotherUser& operator=(const AsAnotherUser&) = delete;

private:
    bool root_ = false;
};

} // namespace tonvik_test
