#pragma once

// A minimal test runner for the Windows programs (no test framework is available for the
// cross build): named cases, checks that report and count failures, a name filter.
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace wintest {

inline int &failures()
{
    static int count = 0;
    return count;
}

inline bool check(bool ok, const char *expression, const char *file, int line, const std::string &detail = {})
{
    if (!ok) {
        std::printf(
            "  FAIL %s:%d: %s%s%s\n", file, line, expression, detail.empty() ? "" : " -- ", detail.c_str());
        ++failures();
    }
    return ok;
}

template<typename T> std::string describe(const T &value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

inline std::string describe(const std::string &value)
{
    return '"' + value + '"';
}

inline std::string describe(const std::vector<std::string> &values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i ? ", " : "") + describe(values[i]);
    return out + "]";
}

template<typename A, typename B>
bool checkEqual(const A &actual, const B &expected, const char *expression, const char *file, int line)
{
    const bool ok = actual == expected;
    return check(
        ok, expression, file, line, ok ? std::string() : describe(actual) + " != " + describe(expected));
}

struct Case
{
    const char *name;
    void (*run)();
};

// Runs the cases whose name holds the first argument (all without one); 0 when all passed.
inline int run(const std::vector<Case> &cases, int argc, char **argv)
{
    const std::string_view filter = argc > 1 ? argv[1] : "";
    int ran = 0;
    for (const Case &c : cases) {
        if (std::string_view(c.name).find(filter) == std::string_view::npos)
            continue;
        const int before = failures();
        std::printf("RUN  %s\n", c.name);
        std::fflush(stdout);
        c.run();
        std::printf("%s %s\n", failures() == before ? "PASS" : "FAIL", c.name);
        std::fflush(stdout);
        ++ran;
    }
    std::printf("%d case(s), %d failed check(s)\n", ran, failures());
    return ran > 0 && failures() == 0 ? 0 : 1;
}

} // namespace wintest

#define CHECK(expression) wintest::check(static_cast<bool>(expression), #expression, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected)                                                                           \
    wintest::checkEqual((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
