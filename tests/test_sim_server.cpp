// SPDX-License-Identifier: MIT
// The simulated controller serving a pseudo-terminal or a serial device on
// its own thread, and the fxsim program. Every wait is bounded and ends as
// soon as what it waits for has happened.
#include "fx3u_version.h"
#include "serial/line.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/scancycle.h"
#include "sim/server.h"
#include "sim/session.h"
#include "test_sim_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

extern char **environ;

namespace {

using fxsim::Memory;
using fxsim::Options;
using fxsim::Server;
using simtest::Frame;
using simtest::kAck;
using simtest::kD100Reply;
using simtest::kReadD100;
using simtest::kReadD8001;

constexpr int kPatienceMs = 10000;

int64_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                 - since)
        .count();
}

// Reads until `count` bytes came or the patience ran out.
std::string ReadBytes(int fd, size_t count, int patienceMs = kPatienceMs)
{
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    while (got.size() < count && ElapsedMs(start) < patienceMs) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
        }
    }
    return got;
}

// Polls a condition until it holds or the patience ran out.
bool Eventually(const std::function<bool()> &condition)
{
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (ElapsedMs(start) > kPatienceMs)
            return false;
        poll(nullptr, 0, 5);
    }
    return true;
}

int OpenHostSide(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        termios t {};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

std::string Exchange(int fd, const std::string &request, size_t replyLength,
                     int patienceMs = kPatienceMs)
{
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return "write failed";
    return ReadBytes(fd, replyLength, patienceMs);
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { memory.Set("D", 100, 1234); }
    void TearDown() override
    {
        if (host >= 0)
            close(host);
    }

    void Serve()
    {
        server.reset(new Server(memory, options));
        std::string error;
        ASSERT_TRUE(server->OpenPty(&error)) << error;
        ASSERT_TRUE(server->Start());
        host = OpenHostSide(server->SlavePath());
        ASSERT_GE(host, 0) << server->SlavePath();
    }

    Memory memory;
    Options options;
    std::unique_ptr<Server> server;
    int host = -1;
};

TEST_F(ServerTest, AnswersOverAPseudoTerminalWithControlBytesIntact)
{
    Serve();
    EXPECT_EQ(server->SlavePath().rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(Exchange(host, kReadD100, kD100Reply.size()), kD100Reply);
    EXPECT_EQ(Exchange(host, simtest::kEnq, 1), kAck);
    EXPECT_EQ(Exchange(host, Frame("E0040C802", "EA"), 1), simtest::kNak);
    EXPECT_EQ(Exchange(host, Frame("E76400", "49"), 1), kAck);
    EXPECT_EQ(memory.Get("M", 100), 1u);
    const fxsim::FaultCounts c = server->Counts();
    EXPECT_EQ(c.requests, 3u);
    EXPECT_EQ(c.enquiries, 1u);
    EXPECT_EQ(c.replies, 4u);
    EXPECT_EQ(c.rejected, 1u);
}

TEST_F(ServerTest, StopsAnsweringAndAnswersAgain)
{
    Serve();
    server->SetAnswering(false);
    ASSERT_EQ(write(host, kReadD100.data(), kReadD100.size()),
              static_cast<ssize_t>(kReadD100.size()));
    ASSERT_TRUE(Eventually([&] { return server->Counts().ignored == 1; }));
    server->SetAnswering(true);
    // Had the ignored read been answered, its reply would come first.
    EXPECT_EQ(Exchange(host, simtest::kEnq, 1), kAck);
}

TEST_F(ServerTest, PacedRepliesArriveWhole)
{
    options.pace = true;
    options.line.baud = 115200;
    Serve();
    const std::string longRead = Frame("E00400020", "CE");  // D0..D15, 32 bytes
    const std::string reply = Exchange(host, longRead, 68);
    EXPECT_EQ(reply, Frame(std::string(64, '0'), "03"));
}

int64_t ElapsedUs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now()
                                                                 - since)
        .count();
}

// Nothing comes earlier than the wire could carry it: the request is taken
// when its last character has arrived, and each reply character takes its
// time. Only lower bounds: a loaded machine may make anything later.
TEST_F(ServerTest, PacedRequestsAndRepliesTakeTheirTimeOnTheWire)
{
    const struct {
        int baud;
        std::string request;
        std::string reply;
    } cases[] = {
        {9600, kReadD100, kD100Reply},
        {115200, Frame("E00400020", "CE"), Frame(std::string(64, '0'), "03")},
    };
    for (const auto &c : cases) {
        options.pace = true;
        options.logLine = true;
        options.line.baud = c.baud;
        Serve();
        const double charUs = fxsim::CharTimeUs(options.line);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(write(host, c.request.data(), c.request.size()),
                  static_cast<ssize_t>(c.request.size()));
        const std::string first = ReadBytes(host, 1);
        const int64_t firstUs = ElapsedUs(start);
        const std::string rest = ReadBytes(host, c.reply.size() - 1);
        const int64_t lastUs = ElapsedUs(start);
        EXPECT_EQ(first + rest, c.reply);
        EXPECT_GE(firstUs, (c.request.size() + 1) * charUs) << c.baud;
        EXPECT_GE(lastUs, (c.request.size() + c.reply.size()) * charUs) << c.baud;

        ASSERT_TRUE(Eventually([&] { return server->LineLog().size() == 1; }));
        const fxsim::LineRecord r = server->LineLog()[0];
        EXPECT_EQ(r.request, c.request);
        EXPECT_EQ(r.replyChars, static_cast<int>(c.reply.size()));
        EXPECT_GE(r.takenUs - r.requestReadUs, c.request.size() * charUs);
        EXPECT_GE(r.firstCharUs - r.dueUs, charUs);
        EXPECT_GE(r.lastCharUs - r.dueUs, c.reply.size() * charUs);
        server.reset();
        close(host);
        host = -1;
    }
}

TEST_F(ServerTest, AnswersAtTheNextEndOfTheScan)
{
    options.timing.scanMs = 10;
    options.logLine = true;
    Serve();
    const fxsim::ScanCycle scan(options.timing, options.faults.seed);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Exchange(host, kReadD100, kD100Reply.size()), kD100Reply);
    ASSERT_TRUE(Eventually([&] { return server->LineLog().size() == 3; }));
    for (const fxsim::LineRecord &r : server->LineLog()) {
        EXPECT_EQ(r.dueUs, scan.AnswerAtUs(r.takenUs));
        EXPECT_GE(r.firstCharUs, r.dueUs);
    }
}

TEST_F(ServerTest, InjectsFaultsOnTheLine)
{
    options.faults.nak = 1;
    Serve();
    EXPECT_EQ(Exchange(host, kReadD100, 1), simtest::kNak);
    EXPECT_EQ(server->Counts().naked, 1u);
}

TEST_F(ServerTest, LiveModeMovesValues)
{
    options.live = true;
    Serve();
    EXPECT_TRUE(Eventually([&] { return memory.Get("D", 0).value_or(0) >= 2; }));
}

TEST_F(ServerTest, StartsOnceAndStopsPromptly)
{
    Serve();
    EXPECT_FALSE(server->Start());
    std::string error;
    EXPECT_FALSE(server->OpenPty(&error));
    server->Stop();
    server->Stop();
}

TEST(ServerDevice, ServesATerminalDevice)
{
    // The slave side of a pseudo-terminal stands in for a serial port.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    Memory memory;
    memory.Set("D", 100, 1234);
    Server server(memory, Options());
    std::string error;
    ASSERT_TRUE(server.OpenDevice(slave, &error)) << error;
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Exchange(master, kReadD100, kD100Reply.size()), kD100Reply);
    server.Stop();
    close(master);
}

TEST(ServerDevice, RefusesWhatIsNoSerialDevice)
{
    for (const char *path : {"/nonexistent/ttyUSB9", "/dev/null"}) {
        Memory memory;
        Server server(memory, Options());
        std::string error;
        EXPECT_FALSE(server.OpenDevice(path, &error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_FALSE(server.Start());
    }
}

TEST(LineSettings, CharacterTimeCountsStartParityAndStopBits)
{
    EXPECT_DOUBLE_EQ(fxsim::CharTimeUs({9600, 7, 'E', 1}), 10e6 / 9600);
    EXPECT_DOUBLE_EQ(fxsim::CharTimeUs({9600, 8, 'N', 1}), 10e6 / 9600);
    EXPECT_DOUBLE_EQ(fxsim::CharTimeUs({9600, 8, 'O', 2}), 12e6 / 9600);
    EXPECT_DOUBLE_EQ(fxsim::CharTimeUs({19200, 7, 'N', 2}), 10e6 / 19200);
}

// fxsim takes a parity by its exact name only, and says what a line refused
// in the words it always has.
TEST(LineSettings, ParityNamesAndLineErrorsAsFxsimSaysThem)
{
    const struct {
        const char *name;
        char code;
    } parities[] = {{"even", 'E'}, {"odd", 'O'}, {"none", 'N'}, {"EVEN", 0}, {"E", 0}, {"mark", 0}};
    for (const auto &p : parities) {
        EXPECT_EQ(fxserial::ParityOfName(p.name), p.code) << p.name;
        if (p.code) {
            EXPECT_STREQ(fxserial::NameOfParity(p.code), p.name);
        }
    }
    EXPECT_EQ(fxserial::NameOfParity('M'), nullptr);
    EXPECT_EQ(fxserial::LineErrorText(fxserial::LineError::Baud, {14400, 7, 'E', 1}),
              "unsupported baud rate 14400");
    errno = ENOTTY;
    EXPECT_EQ(fxserial::LineErrorText(fxserial::LineError::NotATerminal, {}),
              std::string("not a terminal: ") + std::strerror(ENOTTY));
    errno = EINVAL;
    EXPECT_EQ(fxserial::LineErrorText(fxserial::LineError::Rejected, {}),
              std::string("cannot set the line settings: ") + std::strerror(EINVAL));
}

// fxsim as a script runs it.
struct Process {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

Process Spawn(const std::vector<std::string> &args)
{
    int out[2], err[2];
    Process p;
    if (pipe(out) != 0 || pipe(err) != 0)
        return p;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char *> argv;
    std::string program = FXSIM_PATH;
    argv.push_back(&program[0]);
    std::vector<std::string> copies = args;
    for (std::string &a : copies)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&p.pid, FXSIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
        p.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    p.out = out[0];
    p.err = err[0];
    return p;
}

// Reads a pipe up to a newline, or to its end.
std::string ReadLine(int fd, int patienceMs = kPatienceMs)
{
    std::string line;
    const auto start = std::chrono::steady_clock::now();
    while (line.empty() || line.back() != '\n') {
        const std::string c = ReadBytes(fd, 1, patienceMs - int(ElapsedMs(start)));
        if (c.empty())
            break;
        line += c;
    }
    return line;
}

// Everything until the program closes the pipe (it ends), then its status.
int Finish(Process &p, std::string *out, std::string *err)
{
    for (int fd : {p.out, p.err}) {
        std::string *text = fd == p.out ? out : err;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            pollfd pf = {fd, POLLIN, 0};
            if (ElapsedMs(start) > kPatienceMs || poll(&pf, 1, 100) < 0)
                break;
            if (!(pf.revents & (POLLIN | POLLHUP)))
                continue;
            char buf[512];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            text->append(buf, static_cast<size_t>(n));
        }
        close(fd);
    }
    int status = 0;
    if (waitpid(p.pid, &status, 0) != p.pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FxsimProgram, PrintsThePtyServesAndEndsCleanlyOnASignal)
{
    for (int signal : {SIGTERM, SIGINT}) {
        Process p = Spawn({"--set", "D100=1234"});
        ASSERT_GT(p.pid, 0);
        const std::string line = ReadLine(p.out);
        ASSERT_EQ(line.rfind("PTY /dev/pts/", 0), 0u) << line;
        const int host = OpenHostSide(line.substr(4, line.size() - 5));
        ASSERT_GE(host, 0) << line;
        EXPECT_EQ(Exchange(host, kReadD100, kD100Reply.size()), kD100Reply);
        close(host);
        kill(p.pid, signal);
        std::string out, err;
        EXPECT_EQ(Finish(p, &out, &err), 0) << err;
        EXPECT_EQ(out, "");  // nothing after the one line
    }
}

struct ExitCase {
    std::vector<std::string> args;
    int status;
    const char *says;  // on stderr, or on stdout for --help
};

TEST(FxsimProgram, ExitsWithAStatusAScriptCanTest)
{
    const ExitCase cases[] = {
        {{"--device", "/nonexistent/ttyUSB9"}, 1, "cannot open /nonexistent/ttyUSB9"},
        {{"--device", "/dev/null"}, 1, "/dev/null"},
        {{"--bogus"}, 2, "bogus"},
        {{"--parity", "mark"}, 2, "--parity"},
        {{"--drop", "0.7", "--nak", "0.5"}, 2, "add up"},
        {{"--set", "D8000=1"}, 2, "D8000"},
        {{"--baud", "12345"}, 2, "--baud"},
        {{"--scan-ms", "-1"}, 2, "--scan-ms"},
        {{"--turnaround-us", "x"}, 2, "--turnaround-us"},
        {{"--listen", "nowhere"}, 2, "--listen \"nowhere\" is not HOST:PORT"},
        {{"--device", "/dev/null", "--listen", "127.0.0.1:0"}, 2, "give one"},
        {{"--listen", "192.0.2.1:4001"}, 1, "cannot listen on 192.0.2.1:4001"},  // not ours
        {{"--model", "fx5u"}, 2, "--model must be fx3u or fx3g"},
        {{"--model", "FX3U"}, 2, "--model must be fx3u or fx3g"},
        {{"--start-baud", "9600"}, 2, "--start-baud must be 19200, 38400, 57600 or 115200"},
        {{"--start-baud", "14400"}, 2, "--start-baud must be 19200, 38400, 57600 or 115200"},
        {{"--start-baud", "fast"}, 2, "--start-baud must be"},
        {{"--start-baud", "38400", "--baud", "38400"}, 2, "two rates: give one"},
        {{"--help"}, 0, "--start-baud"},
        {{"--help"}, 0, "--model"},
        {{"--replay", "/nonexistent/site.pcapng"}, 2, "cannot open /nonexistent/site.pcapng"},
        {{"--replay", "/dev/null"}, 2, "does not begin with a section header"},
        {{"--replay-timing"}, 2, "--replay-timing needs --replay"},
        {{"--help"}, 0, "--max-bytes"},
        {{"--help"}, 0, "--replay FILE"},
        {{"--help"}, 0, "Usage: fxsim [options]"},  // not the path it was started by
        {{"--version"}, 0, "fxsim " FX3U_VERSION_STRING "\n"},
    };
    for (const ExitCase &c : cases) {
        Process p = Spawn(c.args);
        ASSERT_GT(p.pid, 0);
        std::string out, err;
        EXPECT_EQ(Finish(p, &out, &err), c.status) << c.args[0];
        const std::string &text = c.status == 0 ? out : err;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        if (c.status != 0)
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        else
            EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 25);  // fits a screen
    }
}

// The D8001 read of the device map (SD at 0x0E00) and its checksum, by hand.

// The host's end of fxsim's pseudo-terminal at `baud`, or -1. A
// pseudo-terminal takes the rate but not 7E1, and may refuse settings that
// change nothing it keeps: what counts is the rate it runs at.
int OpenHostSideAt(const std::string &ptyLine, int baud)
{
    const int host = OpenHostSide(ptyLine.substr(4, ptyLine.size() - 5));
    fxserial::LineSettings line;
    line.baud = baud;
    if (host >= 0)
        fxserial::ApplyLineSettings(host, line);
    if (host >= 0 && fxserial::TerminalBaud(host) != baud) {
        close(host);
        return -1;
    }
    return host;
}

TEST(FxsimProgram, ItsModelIsInD8001AndASettingMayChangeIt)
{
    const struct {
        std::vector<std::string> args;
        std::string reply;  // D8001 low byte first
    } cases[] = {
        {{}, Frame("F65E", "F9")},  // 24310, an FX3U by default
        {{"--model", "fx3u"}, Frame("F65E", "F9")},
        {{"--model", "fx3g"}, Frame("4466", "D7")},  // 26180
        {{"--set", "SD8001=24100"}, Frame("245E", "E3")},  // 0x5E24: set after power-on
    };
    for (const auto &c : cases) {
        Process p = Spawn(c.args);
        ASSERT_GT(p.pid, 0);
        const std::string pty = ReadLine(p.out);
        const int host = OpenHostSideAt(pty, 9600);
        ASSERT_GE(host, 0) << pty;
        EXPECT_EQ(Exchange(host, kReadD8001, c.reply.size()), c.reply);
        close(host);
        kill(p.pid, SIGTERM);
        std::string out, err;
        EXPECT_EQ(Finish(p, &out, &err), 0) << err;
    }
}

// A controller that an earlier session switched: at 9600 the host is heard
// as noise and gets nothing back, not even for ENQ; at the held rate it is
// answered.
TEST(FxsimProgram, AtStartBaudItAnswersOnlyAHostAtThatRate)
{
    for (const int rate : {19200, 38400, 57600, 115200}) {
        Process p = Spawn({"--start-baud", std::to_string(rate), "--set", "D100=1234", "--trace"});
        ASSERT_GT(p.pid, 0);
        const std::string pty = ReadLine(p.out);
        const int slow = OpenHostSideAt(pty, 9600);
        ASSERT_GE(slow, 0) << pty;
        EXPECT_EQ(Exchange(slow, simtest::kEnq, 1, 300), "") << rate;
        EXPECT_EQ(Exchange(slow, kReadD100, kD100Reply.size(), 300), "") << rate;
        close(slow);
        const int host = OpenHostSideAt(pty, rate);
        ASSERT_GE(host, 0);
        EXPECT_EQ(Exchange(host, simtest::kEnq, 1), kAck) << rate;
        EXPECT_EQ(Exchange(host, kReadD100, kD100Reply.size()), kD100Reply) << rate;
        close(host);
        kill(p.pid, SIGTERM);
        std::string out, err;
        EXPECT_EQ(Finish(p, &out, &err), 0) << err;
        EXPECT_NE(err.find("replies 2,"), std::string::npos) << err;
        EXPECT_NE(err.find("misheard 2\n"), std::string::npos) << err;
    }
}

// A pseudo-terminal behind a link, as socat makes one: the test holds the
// master, socat's end; fxsim opens the link. Raw from the start, as socat's
// "raw,echo=0" makes it: a request written before fxsim has opened it is
// neither echoed nor held for a line end. The master, or -1.
int LinkedTerminal(const std::string &link)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    termios t {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || tcgetattr(master, &t) != 0) {
        if (master >= 0)
            close(master);
        return -1;
    }
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    // fxsim, started later, must not hold socat's end open too.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    unlink(link.c_str());
    if (symlink(ptsname(master), link.c_str()) != 0) {
        close(master);
        return -1;
    }
    return master;
}

// The processor time a process has used so far, in clock ticks: utime and
// stime of /proc/PID/stat.
long CpuTicksOf(pid_t pid)
{
    FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return -1;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    // The name in parentheses may hold spaces: the fields count from its end.
    const char *after = std::strrchr(text, ')');
    long utime = -1, stime = -1;
    if (n == 0 || !after
        || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime,
                       &stime)
               != 2)
        return -1;
    return utime + stime;
}

// On real time: it measures processor time over a second, and the hang-up
// and return are seen within tenths of a second.
TEST(RealTimeFxsim, WaitsForAHungUpDeviceWithoutSpinningAndServesItWhenItReturns)
{
    char dir[] = "/tmp/fxsim-device-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/B";
    int master = LinkedTerminal(link);
    ASSERT_GE(master, 0);
    Process p = Spawn({"--device", link, "--set", "D100=1234"});
    ASSERT_GT(p.pid, 0);
    EXPECT_EQ(Exchange(master, kReadD100, kD100Reply.size()), kD100Reply);

    // socat ends: its pseudo-terminal and its link go.
    close(master);
    unlink(link.c_str());
    const std::string hungUp = ReadLine(p.err, 2000);
    EXPECT_NE(hungUp.find(link + ": the other end hung up"), std::string::npos) << hungUp;
    const long before = CpuTicksOf(p.pid);
    poll(nullptr, 0, 1000);
    const long used = CpuTicksOf(p.pid) - before;
    ASSERT_GE(before, 0);
    // Spinning uses every tick of the second.
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 10) << "ticks in one second";

    // A new socat pair behind the same link.
    master = LinkedTerminal(link);
    ASSERT_GE(master, 0);
    const std::string back = ReadLine(p.err, 2000);
    EXPECT_NE(back.find(link + ": the other end is back"), std::string::npos) << back;
    EXPECT_EQ(Exchange(master, kReadD100, kD100Reply.size()), kD100Reply);

    kill(p.pid, SIGTERM);
    std::string out, err;
    EXPECT_EQ(Finish(p, &out, &err), 0) << err;
    close(master);
    unlink(link.c_str());
    rmdir(dir);
}

}  // namespace
