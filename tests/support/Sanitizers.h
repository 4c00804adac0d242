#pragma once
// Whether this program was built with the sanitizers (scripts/test-sanitized).
// Some figures mean something else there: freed memory waits in a quarantine,
// so the resident size grows, and the checks open descriptors of their own,
// so a test that uses up every descriptor trips them.

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool builtWithSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool builtWithSanitizers = true;
#else
inline constexpr bool builtWithSanitizers = false;
#endif
#else
inline constexpr bool builtWithSanitizers = false;
#endif
