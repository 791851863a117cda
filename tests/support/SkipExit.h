#pragma once

// Qt Test ends with 0 when a test function called QSKIP, so ctest would count a check that
// never ran as passed. A test registered with SKIP_RETURN_CODE kSkippedExitCode skips
// through YEMARO_SKIP and ends through one of the mains below, which turn a run with a skip
// and no failure into that code: ctest then reports it as skipped. A failure anywhere still
// ends as a failure.

#include <QTest>

namespace test {

inline constexpr int kSkippedExitCode = 77;

inline bool &someTestSkipped()
{
    static bool skipped = false;
    return skipped;
}

inline int skippedOr(int status)
{
    return status == 0 && someTestSkipped() ? kSkippedExitCode : status;
}

} // namespace test

#define YEMARO_SKIP(message)                                                                                         \
    do {                                                                                                             \
        ::test::someTestSkipped() = true;                                                                            \
        QSKIP(message);                                                                                              \
    } while (false)

// QTEST_MAIN_WRAPPER, ending through test::skippedOr.
#define YEMARO_SKIPPABLE_MAIN_WRAPPER(TestObject, ...)                                                               \
    int main(int argc, char *argv[])                                                                                 \
    {                                                                                                                \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                           \
        __VA_ARGS__                                                                                                  \
        TestObject tc;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                   \
        return ::test::skippedOr(QTest::qExec(&tc, argc, argv));                                                     \
    }

#define YEMARO_SKIPPABLE_MAIN(TestObject) YEMARO_SKIPPABLE_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define YEMARO_SKIPPABLE_GUILESS_MAIN(TestObject)                                                                    \
    YEMARO_SKIPPABLE_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
