#pragma once

// Built under AddressSanitizer: what cannot be combined with it (an address-space limit, an
// allocator of one's own) is left out.
#if defined(__SANITIZE_ADDRESS__)
#define TESSA_TEST_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSA_TEST_WITH_ASAN 1
#endif
#endif
