// SPDX-License-Identifier: MIT
// The line benchmark: fxhost against fxsim's line model at 9600 and 115,200
// baud, with a 200-variable panel and the sample tag set, with a scan of 0
// and 10 ms. Per case it prints the requests and characters of one pass, the
// measured pass time, the line's limit for that pass (its characters at the
// character time plus the controller's modelled waits), their ratio, the
// host's turnaround (last reply byte read -> next request written, as fxhost
// --host-turnaround measures it: median, p99, max), the gap on the line
// (last reply character written -> first byte of the next request read, so
// with the pseudo-terminal's latency both ways: median, p99) and the host's
// CPU use (% of one core, from /proc). The controller is served in this
// process, so that its line log can be read; fxhost runs as its own process
// and draws its live table on a pseudo-terminal, as for an operator.
// Both run on one CPU unless told otherwise: on a virtual machine a wake-up
// that crosses to an idle CPU can take tens of microseconds each way, which
// would be measured as the host's. With --http PORT fxhost serves its web
// view too, and a thread of this program holds the page's push channel
// open, as a browser would; with --scrapers N as well, N threads of this
// program (not pinned) ask GET /metrics one after the other all the time,
// as a storm of monitoring scrapes would.
#include "bench/measure.h"
#include "fx3u_driver.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using fxbench::LoadAverage;
using fxbench::Median;
using fxbench::PinToOneCpu;
using fxbench::ProcessCpuNs;
using fxbench::Quantile;

struct Config {
    std::string fxhost = FXHOST_PATH;
    std::string driver = FX_DRIVER_PATH;
    std::string panelTags = PANEL_TAGS;
    std::string sampleTags = SAMPLE_TAGS;
    int repeat = 3;
    double minSeconds = 3;  // of measurement per case and run
    int minPasses = 3;
    std::string interval;  // fxhost --interval, when given
    std::string only;  // "SET:BAUD:SCAN[:switched]", e.g. "panel:9600:0": that case alone
    int cpu = -2;  // where fxhost and fxsim run: -2 the first CPU this program may use, -1 anywhere
    std::string capture;  // fxhost --capture into this file, when given
    int httpPort = 0;  // fxhost --http 127.0.0.1:PORT with a page's push channel open, when given
    int scrapers = 0;  // with httpPort: threads that scrape /metrics without a pause
};

struct Case {
    const char *set;  // "panel" or "sample"
    int baud;
    int scanMs;
    bool switched = false;  // the port starts at 9600 and fxhost --switch-baud takes it to `baud`
};

const Case kCases[] = {
    {"panel", 9600, 0},    {"panel", 9600, 10},    {"sample", 9600, 0},
    {"sample", 9600, 10},  {"panel", 115200, 0},   {"panel", 115200, 10},
    {"sample", 115200, 0}, {"sample", 115200, 10}, {"panel", 115200, 0, true},
};

struct Figures {
    int requests = 0;  // per pass
    long requestChars = 0;
    long replyChars = 0;
    int passes = 0;  // measured
    double passMs = 0;  // median
    double limitMs = 0;  // median
    double ratio = 0;  // all measured passes over their limits
    double turnMedianUs = 0;  // the host's own
    double turnP99Us = 0;
    double turnMaxUs = 0;
    double gapMedianUs = 0;  // at the line
    double gapP99Us = 0;
    double simLateUs = 0;  // median: last reply character after its modelled time
    double cpuPercent = 0;
    std::string fault;  // why the case could not be measured
};

double NowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// fxhost with its output on a pseudo-terminal that this process reads and
// throws away.
class Host {
public:
    bool Start(const Config &c, const std::string &port, const std::string &tags, int baud,
               bool switched)
    {
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0)
            return false;
        const int screen = open(ptsname(terminal_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (screen < 0)
            return false;
        std::vector<std::string> args = {
            c.fxhost,   "--port", port,     "--baud", std::to_string(switched ? 9600 : baud),
            "--driver", c.driver, "--tags", tags,     "--host-turnaround"};
        if (switched)
            args.insert(args.end(), {"--switch-baud", std::to_string(baud)});
        if (!c.interval.empty())
            args.insert(args.end(), {"--interval", c.interval});
        if (!c.capture.empty())
            args.insert(args.end(), {"--capture", c.capture});
        if (c.httpPort > 0)
            args.insert(args.end(), {"--http", "127.0.0.1:" + std::to_string(c.httpPort)});
        errors_ = std::tmpfile();
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, screen, STDOUT_FILENO);
        if (errors_)
            posix_spawn_file_actions_adddup2(&actions, fileno(errors_), STDERR_FILENO);
        const bool spawned = posix_spawn(&pid_, c.fxhost.c_str(), &actions, nullptr, argv.data(),
                                         environ)
                             == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(screen);
        if (!spawned) {
            pid_ = -1;
            return false;
        }
        drain_ = std::thread([this] { Drain(); });
        return true;
    }

    // SIGTERM to its process id, then SIGKILL if it does not end.
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        stopping_ = true;
        if (drain_.joinable())
            drain_.join();
        if (terminal_ >= 0)
            close(terminal_);
        terminal_ = -1;
    }

    ~Host()
    {
        Stop();
        if (errors_)
            std::fclose(errors_);
    }
    pid_t Pid() const { return pid_; }

    // What fxhost printed on stderr, once it has ended.
    std::string Errors() const
    {
        std::string text;
        if (!errors_)
            return text;
        std::rewind(errors_);
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, errors_)) > 0)
            text.append(buffer, n);
        return text;
    }

private:
    void Drain()
    {
        char buffer[4096];
        while (!stopping_) {
            pollfd p {terminal_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0 && read(terminal_, buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    pid_t pid_ = -1;
    int terminal_ = -1;
    FILE *errors_ = nullptr;
    std::atomic<bool> stopping_ {false};
    std::thread drain_;
};

// ENQ, or STX 'A' and a rate code: the speed switch, not a read.
bool IsSpeedSwitch(const fxsim::LineRecord &r)
{
    const std::string &q = r.request;
    return q == std::string(1, '\x05') || (q.size() > 2 && q[0] == '\x02' && q[1] == 'A');
}

// fxhost's probe of a line just opened (or switched): one byte from D0, a
// count no read of word registers has.
bool IsStartProbe(const fxsim::LineRecord &r)
{
    char probe[FX3U_READ_FRAME_LENGTH];
    Fx3uReadFrame(probe, FX3U_D0_READ_ADDRESS, 1);
    return r.request == std::string(probe, FX3U_READ_FRAME_LENGTH);
}

// The exchanges of the read list: without the speed switch and the probes
// at start.
std::vector<fxsim::LineRecord> ReadsOf(std::vector<fxsim::LineRecord> log)
{
    size_t first = 0;
    while (first < log.size() && (IsSpeedSwitch(log[first]) || IsStartProbe(log[first])))
        ++first;
    log.erase(log.begin(), log.begin() + long(first));
    return log;
}

// A pass ends where the first request of the list comes again.
size_t PeriodOf(const std::vector<fxsim::LineRecord> &log)
{
    for (size_t i = 1; i < log.size(); ++i) {
        if (log[i].request == log[0].request)
            return i;
    }
    return 0;
}

bool WaitForLog(const fxsim::Server &server, size_t records, double timeoutSeconds)
{
    const double end = NowSeconds() + timeoutSeconds;
    while (server.LineLog().size() < records) {
        if (NowSeconds() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Passes from the second one on: the first includes the host's start.
void MeasurePasses(const std::vector<fxsim::LineRecord> &log, size_t period, double charUs,
                   Figures *f)
{
    std::vector<double> passes, limits, gaps;
    double measuredSum = 0, limitSum = 0;
    for (size_t start = period; start + period < log.size(); start += period) {
        double limit = 0;
        for (size_t i = start; i < start + period; ++i) {
            const fxsim::LineRecord &r = log[i];
            if (r.request != log[i - period].request) {
                f->fault = "the requests of a pass differ from the pass before";
                return;
            }
            limit += double(r.request.size() + size_t(r.replyChars)) * charUs
                     + double(r.dueUs - r.takenUs);
        }
        const double measured = double(log[start + period].requestReadUs
                                       - log[start].requestReadUs);
        passes.push_back(measured);
        limits.push_back(limit);
        measuredSum += measured;
        limitSum += limit;
    }
    std::vector<double> late;
    for (size_t i = period; i + 1 < log.size(); ++i) {
        gaps.push_back(double(log[i + 1].requestReadUs - log[i].lastCharUs));
        late.push_back(double(log[i].lastCharUs - log[i].dueUs) - log[i].replyChars * charUs);
    }
    f->simLateUs = Median(late);
    f->requests = int(period);
    for (size_t i = 0; i < period; ++i) {
        f->requestChars += long(log[i].request.size());
        f->replyChars += log[i].replyChars;
    }
    f->passes = int(passes.size());
    f->passMs = Median(passes) / 1000;
    f->limitMs = Median(limits) / 1000;
    f->ratio = limitSum > 0 ? measuredSum / limitSum : 0;
    f->gapMedianUs = Median(gaps);
    f->gapP99Us = Quantile(gaps, 0.99);
}

// "fxhost: host turnaround: 1200 exchanges, median 9 us, p99 25 us, max 180 us"
bool ReadHostTurnaround(const std::string &errors, Figures *f)
{
    const size_t at = errors.find("host turnaround:");
    long exchanges = 0, median = 0, p99 = 0, max = 0;
    if (at == std::string::npos
        || std::sscanf(errors.c_str() + at,
                       "host turnaround: %ld exchanges, median %ld us, p99 %ld us, max %ld us",
                       &exchanges, &median, &p99, &max)
               != 4)
        return false;
    f->turnMedianUs = double(median);
    f->turnP99Us = double(p99);
    f->turnMaxUs = double(max);
    return true;
}

Figures RunCase(const Config &c, const Case &k)
{
    Figures f;
    fxsim::Memory memory;
    fxsim::Options options;
    options.pace = true;
    options.logLine = true;
    options.line.baud = k.switched ? 9600 : k.baud;
    options.timing.scanMs = k.scanMs;
    fxsim::Server server(memory, options);
    std::string error;
    if (!server.OpenPty(&error) || !server.Start()) {
        f.fault = "cannot serve a pseudo-terminal: " + error;
        return f;
    }
    Host host;
    const std::string &tags = std::string(k.set) == "panel" ? c.panelTags : c.sampleTags;
    if (!host.Start(c, server.SlavePath(), tags, k.baud, k.switched)) {
        f.fault = "cannot start " + c.fxhost;
        return f;
    }
    // The first pass: its length, and the period of the requests.
    size_t period = 0;
    const double end = NowSeconds() + 120;
    while (period == 0 && NowSeconds() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        period = PeriodOf(ReadsOf(server.LineLog()));
    }
    const size_t start = server.LineLog().size() - ReadsOf(server.LineLog()).size();
    if (period == 0 || !WaitForLog(server, start + 2 * period, 120)) {
        f.fault = "fxhost made no full pass";
        return f;
    }
    const std::vector<fxsim::LineRecord> first = ReadsOf(server.LineLog());
    const double passSeconds = double(first[period].requestReadUs - first[0].requestReadUs) / 1e6;
    const double window = std::max(c.minSeconds, c.minPasses * passSeconds);
    const long long cpu0 = ProcessCpuNs(host.Pid());
    const double t0 = NowSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const long long cpu1 = ProcessCpuNs(host.Pid());
    const double t1 = NowSeconds();
    host.Stop();
    server.Stop();
    f.cpuPercent = cpu0 >= 0 && cpu1 >= cpu0 ? double(cpu1 - cpu0) / 1e9 / (t1 - t0) * 100 : -1;
    fxsim::LineSettings measured = options.line;
    measured.baud = k.baud;
    MeasurePasses(ReadsOf(server.LineLog()), period, fxsim::CharTimeUs(measured), &f);
    if (f.fault.empty() && !ReadHostTurnaround(host.Errors(), &f))
        f.fault = "fxhost printed no turnaround: " + host.Errors();
    return f;
}

Figures MedianOf(const std::vector<Figures> &runs)
{
    Figures m = runs.front();
    auto median = [&](double Figures::*field) {
        std::vector<double> v;
        for (const Figures &r : runs)
            v.push_back(r.*field);
        return Median(v);
    };
    for (double Figures::*field :
         {&Figures::passMs, &Figures::limitMs, &Figures::ratio, &Figures::turnMedianUs,
          &Figures::turnP99Us, &Figures::turnMaxUs, &Figures::gapMedianUs, &Figures::gapP99Us,
          &Figures::simLateUs, &Figures::cpuPercent})
        m.*field = median(field);
    m.passes = 0;
    for (const Figures &r : runs)
        m.passes += r.passes;
    return m;
}

// A connection to fxhost's web view on 127.0.0.1, or -1.
int ConnectLocal(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// A browser's part with --http: the page's push channel held open on
// whichever fxhost runs, read as it comes, connected again for each case.
void FollowPage(int port, const std::atomic<bool> &done)
{
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:"
                                + std::to_string(port) + "\r\n\r\n";
    while (!done) {
        const int fd = ConnectLocal(port);
        if (fd >= 0
            && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char chunk[65536];
            pollfd p {fd, POLLIN, 0};
            while (!done && poll(&p, 1, 200) >= 0) {
                if ((p.revents & POLLIN) && recv(fd, chunk, sizeof chunk, 0) <= 0)
                    break;
            }
        }
        if (fd >= 0)
            close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A monitoring server's part with --scrapers: GET /metrics, read to the
// end, and again; a refused or failed connection waits a moment.
void Scrape(int port, const std::atomic<bool> &done, std::atomic<long long> *scrapes)
{
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                                + "\r\nConnection: close\r\n\r\n";
    while (!done) {
        const int fd = ConnectLocal(port);
        bool answered = false;
        if (fd >= 0
            && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char chunk[16384];
            ssize_t n;
            while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0)
                answered = true;
        }
        if (fd >= 0)
            close(fd);
        if (answered)
            ++*scrapes;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ParseArguments(int argc, char **argv, Config *c)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--repeat" && hasValue)
            c->repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && hasValue)
            c->minSeconds = std::max(0.5, std::atof(argv[++i]));
        else if (a == "--passes" && hasValue)
            c->minPasses = std::max(1, std::atoi(argv[++i]));
        else if (a == "--fxhost" && hasValue)
            c->fxhost = argv[++i];
        else if (a == "--driver" && hasValue)
            c->driver = argv[++i];
        else if (a == "--interval" && hasValue)
            c->interval = argv[++i];
        else if (a == "--case" && hasValue)
            c->only = argv[++i];
        else if (a == "--capture" && hasValue)
            c->capture = argv[++i];
        else if (a == "--http" && hasValue)
            c->httpPort = std::atoi(argv[++i]);
        else if (a == "--scrapers" && hasValue)
            c->scrapers = std::max(0, std::atoi(argv[++i]));
        else if (a == "--cpu" && hasValue) {
            const std::string v = argv[++i];
            c->cpu = v == "any" ? -1 : std::max(0, std::atoi(v.c_str()));
        } else
            return false;
    }
    return true;
}

std::string NameOf(const Case &k)
{
    return std::string(k.set) + (k.switched ? ", switched from 9600" : "");
}

}  // namespace

int main(int argc, char **argv)
{
    Config c;
    if (!ParseArguments(argc, argv, &c)) {
        std::fprintf(stderr, "usage: bench_line [--repeat N] [--seconds S] [--passes P] [--capture "
                             "FILE] [--http PORT [--scrapers N]] "
                             "[--interval MS] [--case SET:BAUD:SCAN] [--cpu N|any] "
                             "[--fxhost PATH] [--driver PATH]\n");
        return 2;
    }
    std::atomic<bool> done {false};
    std::thread page;
    if (c.httpPort > 0)
        page = std::thread([&] { FollowPage(c.httpPort, done); });
    // Started before this thread is pinned, so that they run elsewhere.
    std::atomic<long long> scrapes {0};
    std::vector<std::thread> scrapers;
    for (int i = 0; c.httpPort > 0 && i < c.scrapers; ++i)
        scrapers.emplace_back([&] { Scrape(c.httpPort, done, &scrapes); });
    const double scrapeStart = NowSeconds();
    const int cpu = PinToOneCpu(c.cpu);
    const std::string where = cpu >= 0 ? "both on CPU " + std::to_string(cpu) : "not pinned";
    std::printf("line benchmark: %ld cores, load %.2f at start, medians of %d runs a case, "
                "at least %.1f s and %d passes a run; 7E1, fxsim --pace; fxhost and fxsim %s\n\n",
                sysconf(_SC_NPROCESSORS_ONLN), LoadAverage(), c.repeat, c.minSeconds, c.minPasses,
                where.c_str());
    std::printf("| tags | baud | scan ms | requests / pass | chars / pass (req + reply) | pass ms "
                "| line limit ms | ratio | host turnaround us (median / p99 / max) "
                "| line gap us (median / p99) | fxsim late us | host CPU %% |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::fflush(stdout);
    int status = 0;
    for (const Case &k : kCases) {
        const std::string name = std::string(k.set) + ":" + std::to_string(k.baud) + ":"
                                 + std::to_string(k.scanMs) + (k.switched ? ":switched" : "");
        if (!c.only.empty() && c.only != name)
            continue;
        std::vector<Figures> runs;
        std::string fault;
        for (int i = 0; i < c.repeat && fault.empty(); ++i) {
            runs.push_back(RunCase(c, k));
            fault = runs.back().fault;
        }
        if (!fault.empty()) {
            std::printf("| %s | %d | %d | %s |\n", NameOf(k).c_str(), k.baud, k.scanMs,
                        fault.c_str());
            status = 1;
            continue;
        }
        const Figures m = MedianOf(runs);
        std::printf("| %s | %d | %d | %d | %ld + %ld | %.1f | %.1f | %.3f | %.0f / %.0f / %.0f "
                    "| %.0f / %.0f | %.0f | %.2f |\n",
                    NameOf(k).c_str(), k.baud, k.scanMs, m.requests, m.requestChars, m.replyChars,
                    m.passMs, m.limitMs, m.ratio, m.turnMedianUs, m.turnP99Us, m.turnMaxUs,
                    m.gapMedianUs, m.gapP99Us, m.simLateUs, m.cpuPercent);
        std::fflush(stdout);
    }
    std::printf("\nload %.2f at the end\n", LoadAverage());
    done = true;
    if (page.joinable())
        page.join();
    for (std::thread &t : scrapers)
        t.join();
    if (!scrapers.empty())
        std::printf("%d scrapers: %.0f scrapes of /metrics a second\n", c.scrapers,
                    double(scrapes) / (NowSeconds() - scrapeStart));
    return status;
}
