// SPDX-License-Identifier: MIT
// fxhost's side of systemd's notify protocol, against a socket this test
// holds: which environment makes a watchdog, how often it is fed, and that
// the status is told on changes only.
#include "host/program/servicenotify.h"
#include "host/program/servicestatus.h"
#include "support/notify_socket.h"

#include <gtest/gtest.h>

using namespace fxhost;
using fxtest::NotifySocket;

namespace {

// A ServiceNotifier is built from three strings and a process id, and these tests compare what it
// concludes or sends with tables of expected answers. Where messages matter, a NotifySocket plays
// the manager: its name goes in as the socket variable, and Next waits for the message. Silence is
// tested too, with a short wait of 20 against 1000 where a message is due. ServiceStatus sits on
// top of a notifier and turns snapshots into status lines.
struct EnvironmentCase {
    const char *socket;
    const char *usec;
    const char *pid;  // "self": this process's id
    bool notifies;
    // Half of `usec`, so that a late feed still lands before the manager's limit; 0 stands for no
    // watchdog.
    qint64 intervalUs;
};

// A usable socket is the first condition: a relative path or a bare "@" turns off notices and
// watchdog alike. With a socket, "0", "soon" and another process's id drop the watchdog but leave
// the notices on.
const EnvironmentCase kEnvironments[] = {
    {"", "30000000", "", false, 0},  // no socket, no watchdog
    {"/run/systemd/notify", "", "", true, 0},
    {"@/org/freedesktop/systemd1/notify/42", "", "", true, 0},
    {"/run/systemd/notify", "30000000", "", true, 15000000},
    {"/run/systemd/notify", "30000000", "self", true, 15000000},
    {"/run/systemd/notify", "30000000", "1", true, 0},  // another's watchdog
    {"/run/systemd/notify", "0", "", true, 0},
    {"/run/systemd/notify", "soon", "", true, 0},
    {"relative/notify", "30000000", "", false, 0},
    {"@", "30000000", "", false, 0},
};

}  // namespace

TEST(ServiceNotifier, FeedsAWatchdogOnlyWhenSystemdSetOneForThisProcess)
{
    for (const EnvironmentCase &c : kEnvironments) {
        // The id is known only at run time, so the table holds a word for it; an empty id passes
        // through as it is and lets the watchdog stand.
        const QByteArray pid = QByteArray(c.pid) == "self" ? QByteArray::number(getpid())
                                                           : QByteArray(c.pid);
        const ServiceNotifier n({c.socket, c.usec, pid}, getpid());
        EXPECT_EQ(n.Notifies(), c.notifies) << c.socket << " " << c.usec << " " << c.pid;
        EXPECT_EQ(n.WatchdogIntervalUs(), c.intervalUs)
            << c.socket << " " << c.usec << " " << c.pid;
    }
}

TEST(ServiceNotifier, SendsToAPathOrAnAbstractSocket)
{
    for (const bool abstract : {false, true}) {
        NotifySocket manager(abstract);
        ASSERT_TRUE(manager.Ready()) << abstract;
        ServiceNotifier n({manager.Name(), "2000000", ""}, getpid());
        // Readiness and the first status travel in one message, one assignment to a line.
        n.Ready(QStringLiteral("line open: /dev/ttyUSB0"));
        QByteArray m;
        ASSERT_TRUE(manager.Next(&m, 1000)) << qPrintable(manager.Name());
        EXPECT_EQ(m, QByteArray("READY=1\nSTATUS=line open: /dev/ttyUSB0"));
        // A newline separates assignments in the protocol, so one inside the text has to become a
        // space, or "lines" would be read as an assignment of its own.
        n.Status(QStringLiteral("two\nlines"));
        ASSERT_TRUE(manager.Next(&m, 1000));
        EXPECT_EQ(m, QByteArray("STATUS=two lines"));
    }
}

// Half of WATCHDOG_USEC apart, on the clock the caller passes.
TEST(ServiceNotifier, FeedsTheWatchdogOnceAnInterval)
{
    NotifySocket manager(true);
    ASSERT_TRUE(manager.Ready());
    ServiceNotifier n({manager.Name(), "2000000", ""}, getpid());
    // The interval is 1000000: 5999999 is one short of 5000000 plus that and stays quiet, 6000000
    // feeds. After the gap up to 9500000 a single feed goes out, and 9600000 is counted from
    // there.
    const struct {
        qint64 nowUs;
        bool beats;
    } beats[] = {{5000000, true},  {5000001, false}, {5999999, false}, {6000000, true},
                 {6999000, false}, {7000000, true},  {9500000, true},  {9600000, false}};
    for (const auto &b : beats) {
        n.Beat(b.nowUs);
        QByteArray m;
        const bool came = manager.Next(&m, b.beats ? 1000 : 20);
        EXPECT_EQ(came, b.beats) << b.nowUs;
        if (came) {
            EXPECT_EQ(m, QByteArray("WATCHDOG=1"));
        }
    }
}

TEST(ServiceStatus, TellsTheLinkWhenItChanges)
{
    NotifySocket manager(false);
    ASSERT_TRUE(manager.Ready());
    ServiceNotifier n({manager.Name(), "", ""}, getpid());
    ServiceStatus status(n, QStringLiteral("/dev/ttyUSB0"));
    const struct {
        LinkState link;
        const char *told;  // nullptr: nothing
    } steps[] = {
        {LinkState::Connected, "STATUS=link connected on /dev/ttyUSB0"},
        {LinkState::Connected, nullptr},
        {LinkState::Retrying, "STATUS=link retrying on /dev/ttyUSB0"},
        {LinkState::Lost, "STATUS=link lost on /dev/ttyUSB0"},
        {LinkState::Lost, nullptr},
        {LinkState::Connected, "STATUS=link connected on /dev/ttyUSB0"},
    };
    // One ServiceStatus lives through all the steps, as what it told last decides whether the next
    // snapshot is news.
    for (const auto &step : steps) {
        LiveSnapshot s;
        s.link = step.link;
        status.Snapshot(s);
        QByteArray m;
        const bool came = manager.Next(&m, step.told ? 1000 : 20);
        ASSERT_EQ(came, step.told != nullptr) << qPrintable(m);
        if (came) {
            EXPECT_EQ(m, QByteArray(step.told));
        }
    }
}

// Taken from the environment, and out of it, so that fxsim (a child) never
// speaks for the service.
TEST(ServiceNotifier, TakesTheVariablesOutOfTheEnvironment)
{
    NotifySocket manager(true);
    ASSERT_TRUE(manager.Ready());
    // The variables must be set before FromEnvironment, which reads and then unsets them; 4000000
    // gives the interval of 2000000 expected below.
    qputenv("NOTIFY_SOCKET", manager.Name());
    qputenv("WATCHDOG_USEC", "4000000");
    qputenv("WATCHDOG_PID", QByteArray::number(getpid()));
    const ServiceNotifier n = ServiceNotifier::FromEnvironment();
    EXPECT_TRUE(n.Notifies());
    EXPECT_EQ(n.WatchdogIntervalUs(), 2000000);
    for (const char *name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
        EXPECT_FALSE(qEnvironmentVariableIsSet(name)) << name;
}
