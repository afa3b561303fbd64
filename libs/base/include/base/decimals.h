#pragma once
// Numbers as the user reads them: a fixed count of decimals and never a negative zero. Any thread.

#include <string>

namespace base {

// Whether a number gets a "+" in front: never, when it is positive, or whenever it is not negative.
enum class Plus { never, if_positive, always };

// `value` with `places` decimals ("-14.0"); "—" when it is not finite. A value that rounds to zero prints as
// zero does ("0.0", or "+0.00" with Plus::always), never as "-0.0".
std::string decimals(double value, int places, Plus plus = Plus::never);

} // namespace base
