#pragma once

// Included by exactly one file of each test program: the one with main().
// The sanitizers' options travel with the test programs themselves: the
// environment that gtest_discover_tests is given reaches the tests with its
// first variable only, so LSAN_OPTIONS there (and its suppressions) never
// applied. Variables set by hand still win over these defaults.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1";
}

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" VOREL_TEST_SUPPORT_DIR "/lsan.supp";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}

// ThreadSanitizer's suppressions name only findings inside libraries built
// without it (see tsan.supp); they too reach the tests only from here.
extern "C" const char* __tsan_default_options()
{
    return "suppressions=" VOREL_TEST_SUPPORT_DIR "/tsan.supp:second_deadlock_stack=1:history_size=4";
}
