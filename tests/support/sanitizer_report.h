// SPDX-License-Identifier: MIT
// A sanitizer's report in a child's stderr fails the test that ran it: the
// child's own exit status is often not looked at (it is stopped by a signal,
// or the test waits for output only), and a race or overflow in fxhost must
// not pass for a good run in the sanitizer builds.
#ifndef FX_TESTS_SANITIZER_REPORT_H
#define FX_TESTS_SANITIZER_REPORT_H

#include <QString>

#include <gtest/gtest.h>

namespace fxtest {

// The first line of a sanitizer's report in `err`, or empty.
inline QString SanitizerReportIn(const QString &err)
{
    static const char *const kMarks[] = {
        "WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
        ": runtime error:",  // UndefinedBehaviorSanitizer
    };
    for (const char *mark : kMarks) {
        const int at = err.indexOf(QLatin1String(mark));
        if (at < 0)
            continue;
        const int start = err.lastIndexOf(QLatin1Char('\n'), at) + 1;
        const int end = err.indexOf(QLatin1Char('\n'), at);
        return err.mid(start, end < 0 ? -1 : end - start);
    }
    return QString();
}

// Fails the running test when `err`, the stderr of `who`, holds a report.
inline void ExpectNoSanitizerReport(const QString &err, const char *who)
{
    const QString report = SanitizerReportIn(err);
    if (!report.isEmpty())
        ADD_FAILURE() << who << " reported: " << qPrintable(report) << "\n" << qPrintable(err);
}

}  // namespace fxtest

#endif
