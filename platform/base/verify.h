#pragma once
// VERIFY(cond): an invariant the code relies on. In the test builds (AddressSanitizer or
// ThreadSanitizer trees) a condition found false is written as a warning with its file and line, and
// the program aborts; in other builds the check is compiled out and the condition is not evaluated.
#include <cstdlib>

#include "platform/base/log.h"

#if defined(VELMO_SANITIZE) || defined(VELMO_TSAN)
#define VELMO_VERIFY_ON 1
#define VERIFY(cond)                                                                         \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            plat::log::Warn("verify", "%s:%d: check failed: %s", __FILE__, __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)
#else
#define VELMO_VERIFY_ON 0
// Unevaluated: the names it uses still count as used.
#define VERIFY(cond)                           \
    do {                                       \
        (void)sizeof(static_cast<bool>(cond)); \
    } while (false)
#endif
