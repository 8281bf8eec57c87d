#pragma once

// A small check harness for the plain C++ tests of the backends, which build
// without Qt (and so without QtTest) for every toolchain. A failed check
// prints where it is and both values; the program ends with "N passed,
// N failed" and a non-zero status after any failure.

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velkor::testsupport {

struct Tally
{
    int passed = 0;
    int failed = 0;
};

inline Tally& tally()
{
    static Tally counts;
    return counts;
}

inline std::string describe(std::string_view text)
{
    // Quoted, with zero bytes and other control bytes spelled out.
    constexpr std::size_t shown = 48;
    std::string out = "\"";
    for (const char ch : text.substr(0, shown)) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == 0) {
            out += "\\0";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += ch;
        }
    }
    out += "\"";
    if (text.size() > shown) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

template <typename T> std::string describe(const T& value)
{
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return describe(std::string_view(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else {
        static_assert(std::is_integral_v<T>);
        char hex[32];
        std::snprintf(hex, sizeof hex, " (0x%llX)",
                      static_cast<unsigned long long>(static_cast<std::make_unsigned_t<T>>(value)));
        return std::to_string(value) + hex;
    }
}

inline bool record(bool ok, const char* file, int line, const std::string& what)
{
    if (ok) {
        ++tally().passed;
    } else {
        ++tally().failed;
        std::printf("FAIL %s:%d: %s\n", file, line, what.c_str());
    }
    return ok;
}

template <typename A, typename E>
bool checkEqual(const A& actual, const E& expected, std::string_view context, const char* expr,
                const char* file, int line)
{
    bool equal = false;
    if constexpr (std::is_integral_v<A> && std::is_integral_v<E> && !std::is_same_v<A, bool> &&
                  !std::is_same_v<E, bool>) {
        equal = std::cmp_equal(actual, expected);
    } else {
        equal = actual == expected;
    }
    return record(equal, file, line,
                  std::string(context) + ": " + expr + " is " + describe(actual) + ", expected " +
                      describe(expected));
}

// Prints the closing line; the program's exit status.
inline int finish()
{
    std::printf("%d passed, %d failed\n", tally().passed, tally().failed);
    return tally().failed == 0 ? 0 : 1;
}

} // namespace velkor::testsupport

// CHECK(context, condition) and CHECK_EQ(context, actual, expected): the
// context names the case, so one table-driven loop still says which row failed.
#define CHECK(context, condition)                                                                  \
    ::velkor::testsupport::record((condition), __FILE__, __LINE__,                                 \
                                  std::string(context) + ": " + #condition)
#define CHECK_EQ(context, actual, expected)                                                        \
    ::velkor::testsupport::checkEqual((actual), (expected), (context), #actual, __FILE__, __LINE__)
