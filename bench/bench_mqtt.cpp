// SPDX-License-Identifier: MIT
// The gateway benchmark: fxhost --mqtt against fxsim's line model served in
// this process (so that a register changes at an instant this program
// knows), a mosquitto of its own on 127.0.0.1 at a free port, and a
// subscriber of its own on libmosquitto (not fxhost's code) that stamps each
// arrival. Four parts, each a Markdown table:
//  latency   a register changed in the controller -> its message at the
//            subscriber, p50 / p99 against the pass time, 200 variables, at
//            9600 and 115,200 baud;
//  cpu       fxhost's CPU with --mqtt and without, alternated in one run,
//            fxhost and the controller pinned to one CPU as the line
//            benchmark pins them, with the pass time of each arm;
//  outage    the broker out of fxhost's reach for a while (a relay of this
//            program between them is cut; the subscriber stays connected)
//            while every variable changes on every look, with --mqtt-queue:
//            what was kept, sent, its order, the catch-up rate, fxhost's
//            memory and the queue's disk;
//  plant     20 gateways, each on a controller of its own, into one broker:
//            the broker's and the gateways' CPU.
#include "bench/measure.h"
#include "sim/memory.h"
#include "sim/options.h"
#include "sim/server.h"

#include <mosquitto.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using fxbench::LoadAverage;
using fxbench::PinToOneCpu;
using fxbench::ProcessCpuNs;
using fxbench::Quantile;

struct Config {
    std::string fxhost = FXHOST_PATH;
    std::string driver = FX_DRIVER_PATH;
    std::string panelTags = PANEL_TAGS;
    std::string parts = "latency,cpu,outage,plant";
    int samples = 40;  // latency: changes measured per rate
    int repeat = 3;  // cpu: runs of each arm
    double seconds = 5;  // cpu and plant: measurement window
    double outageSeconds = 60;
    int gateways = 20;
    int interval = 100;  // fxhost --interval of the outage and plant parts
    int cpu = -2;  // cpu part: -2 the first CPU allowed, or this one
};

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double WallNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void SleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// VmRSS of the process, in kB.
long ResidentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Bytes of the regular files in `dir` (the queue keeps no subdirectories).
long long DirectoryBytes(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    long long total = 0;
    while (dirent *e = readdir(d)) {
        struct stat s { };
        if (e->d_name[0] != '.' && stat((dir + "/" + e->d_name).c_str(), &s) == 0)
            total += s.st_size;
    }
    closedir(d);
    return total;
}

std::string MakeTempDir()
{
    char name[] = "/tmp/bench_mqtt.XXXXXX";
    return mkdtemp(name) ? name : "";
}

void RemoveDir(const std::string &dir)
{
    if (dir.empty())
        return;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.')
                unlink((dir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// A child process: started with its arguments and standard output and error
// into files (or thrown away), ended by its process id.
class Child {
public:
    bool Start(std::vector<std::string> args, const std::string &errFile = "/dev/null")
    {
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool ok = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!ok)
            pid_ = -1;
        return ok;
    }
    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            SleepFor(0.01);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    ~Child() { Stop(); }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// mosquitto on 127.0.0.1 at a free port, anonymous, without persistence,
// with room for a subscriber that falls behind during a catch-up.
class Broker {
public:
    bool Start()
    {
        dir_ = MakeTempDir();
        port = FreeLoopbackPort();
        const std::string conf = dir_ + "/mosquitto.conf";
        std::ofstream out(conf);
        out << "listener " << port << " 127.0.0.1\npersistence false\nallow_anonymous true\n"
            << "max_queued_messages 0\nmax_inflight_messages 0\n";
        // Started as root, mosquitto would become the user "mosquitto".
        if (const passwd *self = getpwuid(getuid()))
            out << "user " << self->pw_name << "\n";
        out.close();
        if (!process_.Start({"mosquitto", "-c", conf}, dir_ + "/mosquitto.log"))
            return false;
        for (int i = 0; i < 250 && !Accepts(port); ++i)
            SleepFor(0.02);
        return Accepts(port);
    }
    ~Broker()
    {
        process_.Stop();
        RemoveDir(dir_);
    }
    pid_t Pid() const { return process_.Pid(); }
    int port = 0;

private:
    std::string dir_;
    Child process_;
};

// A TCP relay from a port of its own to the broker, which can be cut (its
// connections closed, nothing listening) and joined again on the same port.
class Relay {
public:
    explicit Relay(int target) : port(FreeLoopbackPort()), target_(target) { }
    ~Relay() { Cut(); }
    bool Join()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in a = Loopback(port);
        if (bind(listener_, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0
            || listen(listener_, 8) != 0)
            return false;
        running_ = true;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Cut()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            close(listener_);
        listener_ = -1;
    }
    int port;

private:
    void Run()
    {
        std::vector<std::pair<int, int>> pairs;  // (client, broker)
        char buffer[65536];
        while (running_) {
            std::vector<pollfd> fds {{listener_, POLLIN, 0}};
            for (const auto &p : pairs) {
                fds.push_back({p.first, POLLIN, 0});
                fds.push_back({p.second, POLLIN, 0});
            }
            if (poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
                continue;
            std::vector<bool> closed(pairs.size(), false);
            for (size_t i = 0; i < pairs.size(); ++i) {
                for (int side = 0; side < 2; ++side) {
                    if (!(fds[1 + 2 * i + size_t(side)].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const int from = side == 0 ? pairs[i].first : pairs[i].second;
                    const int to = side == 0 ? pairs[i].second : pairs[i].first;
                    const ssize_t n = recv(from, buffer, sizeof buffer, 0);
                    if (n <= 0 || !SendAll(to, buffer, size_t(n)))
                        closed[i] = true;
                }
            }
            for (size_t i = pairs.size(); i-- > 0;) {
                if (closed[i]) {
                    close(pairs[i].first);
                    close(pairs[i].second);
                    pairs.erase(pairs.begin() + long(i));
                }
            }
            if (fds[0].revents & POLLIN) {
                const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in a = Loopback(target_);
                if (client >= 0
                    && connect(server, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0) {
                    pairs.emplace_back(client, server);
                } else {
                    close(client);
                    close(server);
                }
            }
        }
        for (const auto &p : pairs) {
            close(p.first);
            close(p.second);
        }
    }
    static bool SendAll(int fd, const char *data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    int target_;
    int listener_ = -1;
    std::atomic<bool> running_ {false};
    std::thread thread_;
};

// One message as the subscriber got it, stamped on arrival.
struct Arrival {
    double at = 0;  // steady clock
    std::string topic;
    double value = 0;  // "value" of the JSON payload, when a number
    double tsWall = 0;  // "ts", seconds since the epoch
    std::string ts;
};

double NumberAfter(const std::string &payload, const char *key)
{
    const size_t at = payload.find(key);
    return at == std::string::npos ? NAN : std::atof(payload.c_str() + at + std::strlen(key));
}

std::string StringAfter(const std::string &payload, const char *key)
{
    const size_t at = payload.find(key);
    if (at == std::string::npos)
        return {};
    const size_t from = at + std::strlen(key), to = payload.find('"', from);
    return to == std::string::npos ? std::string() : payload.substr(from, to - from);
}

// "2027-01-02T01:00:00.250Z" in seconds since the epoch.
double WallOf(const std::string &iso)
{
    tm t {};
    int ms = 0;
    if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &ms)
        < 6)
        return 0;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return double(timegm(&t)) + ms / 1000.0;
}

// The benchmark's own subscriber on libmosquitto, with its network thread;
// it subscribes again on every connect.
class Subscriber {
public:
    Subscriber(int port, std::string filter) : filter_(std::move(filter))
    {
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(client_, [](mosquitto *m, void *self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber *>(self)->filter_.c_str(),
                                    1);
        });
        mosquitto_subscribe_callback_set(client_,
                                         [](mosquitto *, void *self, int, int, const int *) {
                                             static_cast<Subscriber *>(self)->subscribed_ = true;
                                         });
        mosquitto_message_callback_set(client_,
                                       [](mosquitto *, void *self, const mosquitto_message *m) {
                                           static_cast<Subscriber *>(self)->Take(m);
                                       });
        mosquitto_reconnect_delay_set(client_, 1, 1, false);
        ready = mosquitto_connect(client_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS
                && mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
        for (int i = 0; ready && i < 250 && !subscribed_; ++i)
            SleepFor(0.02);
        ready = ready && subscribed_;
    }
    ~Subscriber()
    {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
    }
    std::vector<Arrival> Since(size_t from) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<Arrival>(got_.begin() + long(std::min(from, got_.size())), got_.end());
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_.size();
    }
    // Waits for a message on `topic` with `value`, from the `from`th on;
    // its arrival time, or a negative number past `limit` seconds.
    double WaitFor(const std::string &topic, double value, size_t from, double limit)
    {
        const double end = Now() + limit;
        while (Now() < end) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (size_t i = from; i < got_.size(); ++i) {
                    if (got_[i].topic == topic && got_[i].value == value)
                        return got_[i].at;
                }
            }
            SleepFor(0.0005);
        }
        return -1;
    }
    bool ready = false;

private:
    void Take(const mosquitto_message *m)
    {
        Arrival a;
        a.at = Now();
        a.topic = m->topic;
        const std::string payload(static_cast<const char *>(m->payload), size_t(m->payloadlen));
        a.value = NumberAfter(payload, "\"value\":");
        a.ts = StringAfter(payload, "\"ts\":\"");
        a.tsWall = WallOf(a.ts);
        std::lock_guard<std::mutex> lock(mutex_);
        got_.push_back(std::move(a));
    }
    std::string filter_;
    mosquitto *client_ = nullptr;
    std::atomic<bool> subscribed_ {false};
    mutable std::mutex mutex_;
    std::vector<Arrival> got_;
};

// The controller in this process: fxsim's line model on a pseudo-terminal.
struct Controller {
    explicit Controller(int baud, bool logLine = false)
    {
        options.pace = true;
        options.logLine = logLine;
        options.line.baud = baud;
        server = std::make_unique<fxsim::Server>(memory, options);
        std::string error;
        ready = server->OpenPty(&error) && server->Start();
    }
    ~Controller() { server->Stop(); }
    // The median pass time in ms from the line log: a pass ends where the
    // last request of the log came before.
    double PassMs() const
    {
        const std::vector<fxsim::LineRecord> log = server->LineLog();
        std::vector<double> passes;
        size_t end = log.size();
        while (end > 1 && passes.size() < 20) {
            const size_t last = end - 1;
            size_t prev = last;
            while (prev-- > 0 && log[prev].request != log[last].request) { }
            if (prev >= last)
                break;
            passes.push_back(double(log[last].requestReadUs - log[prev].requestReadUs) / 1000);
            end = prev + 1;
        }
        return Quantile(passes, 0.5);
    }
    fxsim::Memory memory;
    fxsim::Options options;
    std::unique_ptr<fxsim::Server> server;
    bool ready = false;
};

// A tag file of `count` D registers from D0, in a directory of its own.
std::string WriteDTags(const std::string &dir, int count)
{
    const std::string path = dir + "/d.tags";
    std::ofstream out(path);
    for (int i = 0; i < count; ++i)
        out << "D" << i << "\n";
    return path;
}

// The D registers of one word in a tag file (lines "D123 ...").
std::vector<int> PlainDRegisters(const std::string &tags)
{
    std::ifstream in(tags);
    std::string line;
    std::vector<int> out;
    while (std::getline(in, line)) {
        if (line.size() > 1 && line[0] == 'D'
            && std::isdigit(static_cast<unsigned char>(line[1]))) {
            const size_t end = line.find_first_of(" \t:");
            if (end == std::string::npos || line[end] != ':')
                out.push_back(std::atoi(line.c_str() + 1));
        }
    }
    return out;
}

std::vector<std::string> HostArgs(const Config &c, const std::string &port, int baud,
                                  const std::string &tags, int interval)
{
    return {c.fxhost,   "--plain", "--port", port, "--baud",     std::to_string(baud),
            "--driver", c.driver,  "--tags", tags, "--interval", std::to_string(interval)};
}

void Append(std::vector<std::string> *args, const std::vector<std::string> &more)
{
    args->insert(args->end(), more.begin(), more.end());
}

// Until `sub` has a message on every one of `topics`, within `limit` s.
bool WaitForAll(const Subscriber &sub, const std::set<std::string> &topics, double limit)
{
    const double end = Now() + limit;
    while (Now() < end) {
        std::set<std::string> seen;
        for (const Arrival &a : sub.Since(0))
            seen.insert(a.topic);
        if (std::includes(seen.begin(), seen.end(), topics.begin(), topics.end()))
            return true;
        SleepFor(0.05);
    }
    return false;
}

// ---- latency ---------------------------------------------------------------

void RunLatency(const Config &c, int baud)
{
    Broker broker;
    Controller sim(baud, true);
    const std::vector<int> ds = PlainDRegisters(c.panelTags);
    if (!broker.Start() || !sim.ready || ds.empty()) {
        std::printf("| %d | cannot start the broker or the controller |\n", baud);
        return;
    }
    Subscriber sub(broker.port, "fx/bench/values/#");
    // The register changed: the last D of the panel, in its last request.
    const int d = ds.back();
    const std::string topic = "fx/bench/values/D" + std::to_string(d);
    sim.memory.Set("D", d, 0);
    std::vector<std::string> args = HostArgs(c, sim.server->SlavePath(), baud, c.panelTags, 10);
    Append(&args,
           {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port), "--mqtt-id", "bench"});
    Child host;
    if (!sub.ready || !host.Start(args) || sub.WaitFor(topic, 0, 0, 30) < 0) {
        std::printf("| %d | fxhost published nothing |\n", baud);
        return;
    }
    // Two passes in the log give the first pass time.
    for (int i = 0; i < 300 && sim.PassMs() <= 0; ++i)
        SleepFor(0.1);
    double pass = sim.PassMs();
    std::vector<double> latencies;
    unsigned seed = 12345;
    int lost = 0;
    for (int i = 1; i <= c.samples; ++i) {
        // At a random point of the pass.
        SleepFor(pass / 1000 * (0.5 + double(rand_r(&seed) % 1000) / 1000));
        const size_t from = sub.Count();
        const double changed = Now();
        sim.memory.Set("D", d, uint32_t(i));
        const double arrived = sub.WaitFor(topic, i, from, 5 + 3 * pass / 1000);
        if (arrived < 0)
            ++lost;
        else
            latencies.push_back((arrived - changed) * 1000);
    }
    pass = sim.PassMs();
    const double p99 = Quantile(latencies, 0.99);
    std::printf("| panel (200) | %d | %.1f | %zu | %.1f | %.1f | %.1f | %.1f | %s |\n", baud, pass,
                latencies.size(), Quantile(latencies, 0.5), p99,
                latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end()),
                pass + 20, lost == 0 && p99 <= pass + 20 ? "yes" : "no");
    std::fflush(stdout);
}

// ---- cpu -------------------------------------------------------------------

// Changes `count` of the panel's D registers every 100 ms until `done`.
void ChangeSome(fxsim::Memory *memory, const std::vector<int> &ds, int count,
                const std::atomic<bool> &done)
{
    uint32_t n = 0;
    while (!done) {
        ++n;
        for (int i = 0; i < count && i < int(ds.size()); ++i)
            memory->Set("D", ds[size_t(i)], n);
        SleepFor(0.1);
    }
}

struct CpuRun {
    double cpuPercent = -1;
    double passMs = 0;
};

CpuRun RunCpuArm(const Config &c, const Broker &broker, bool mqtt, const std::vector<int> &ds)
{
    CpuRun r;
    Controller sim(115200, true);
    std::atomic<bool> done {false};
    if (!sim.ready)
        return r;
    std::vector<std::string> args = HostArgs(c, sim.server->SlavePath(), 115200, c.panelTags, 100);
    if (mqtt)
        Append(&args,
               {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port), "--mqtt-id", "bench"});
    // The changer runs on the pinned CPU too: it is the controller's part.
    std::thread changer([&] { ChangeSome(&sim.memory, ds, 20, done); });
    Child host;
    if (host.Start(args)) {
        SleepFor(3);
        const long long cpu0 = ProcessCpuNs(host.Pid());
        const double t0 = Now();
        SleepFor(c.seconds);
        const long long cpu1 = ProcessCpuNs(host.Pid());
        const double t1 = Now();
        if (cpu0 >= 0 && cpu1 >= cpu0)
            r.cpuPercent = double(cpu1 - cpu0) / 1e9 / (t1 - t0) * 100;
        r.passMs = sim.PassMs();
    }
    host.Stop();
    done = true;
    changer.join();
    return r;
}

void RunCpu(const Config &c)
{
    // The broker starts before the pinning, so that it runs elsewhere; the
    // arms run on a thread of their own that pins itself.
    Broker broker;
    if (!broker.Start()) {
        std::printf("cannot start mosquitto\n");
        return;
    }
    const std::vector<int> ds = PlainDRegisters(c.panelTags);
    std::vector<double> cpu[2], pass[2];
    int pinned = -1;
    std::thread arms([&] {
        pinned = PinToOneCpu(c.cpu);
        for (int i = 0; i < c.repeat; ++i) {
            for (int mqtt = 0; mqtt < 2; ++mqtt) {
                const CpuRun r = RunCpuArm(c, broker, mqtt == 1, ds);
                cpu[mqtt].push_back(r.cpuPercent);
                pass[mqtt].push_back(r.passMs);
            }
        }
    });
    arms.join();
    std::printf("fxhost and the controller %s; 20 of the panel's D registers change every "
                "100 ms; --interval 100; %d runs of %.1f s per arm, alternated\n\n",
                pinned >= 0 ? ("on CPU " + std::to_string(pinned)).c_str() : "not pinned", c.repeat,
                c.seconds);
    std::printf("| arm | host CPU %% (median) | min – max | pass ms (median) | min – max |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (int mqtt = 0; mqtt < 2; ++mqtt) {
        const auto &v = cpu[mqtt], &p = pass[mqtt];
        std::printf("| %s | %.2f | %.2f – %.2f | %.2f | %.2f – %.2f |\n",
                    mqtt ? "--mqtt" : "without", Quantile(v, 0.5), Quantile(v, 0), Quantile(v, 1),
                    Quantile(p, 0.5), Quantile(p, 0), Quantile(p, 1));
    }
    std::printf("\nMQTT's cost: %+.2f %% of a core (median against median); pass time on / off "
                "%.3f\n",
                Quantile(cpu[1], 0.5) - Quantile(cpu[0], 0.5),
                Quantile(pass[0], 0.5) > 0 ? Quantile(pass[1], 0.5) / Quantile(pass[0], 0.5) : 0);
    std::fflush(stdout);
}

// ---- outage ----------------------------------------------------------------

// Sets every one of `count` D registers from D0 to a new, rising value every
// 5 ms, so that each look of fxhost sees every variable changed.
void ChangeAll(fxsim::Memory *memory, int count, const std::atomic<bool> &done)
{
    uint32_t n = 0;
    while (!done) {
        n = (n + 1) & 0x7fff;
        for (int i = 0; i < count; ++i)
            memory->Set("D", i, n);
        SleepFor(0.005);
    }
}

// Distinct (topic, ts) of `got`, in their order of first arrival.
std::vector<Arrival> Distinct(const std::vector<Arrival> &got)
{
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<Arrival> out;
    for (const Arrival &a : got) {
        if (seen.insert({a.topic, a.ts}).second)
            out.push_back(a);
    }
    return out;
}

void RunOutage(const Config &c)
{
    Broker broker;
    Controller sim(115200);
    const std::string dir = MakeTempDir(), queue = dir + "/queue";
    mkdir(queue.c_str(), 0700);
    if (!broker.Start() || !sim.ready) {
        std::printf("cannot start the broker or the controller\n");
        return;
    }
    Relay relay(broker.port);
    Subscriber sub(broker.port, "fx/bench/values/#");
    const std::string tags = WriteDTags(dir, 200);
    std::atomic<bool> done {false};
    std::thread changer([&] { ChangeAll(&sim.memory, 200, done); });
    std::vector<std::string> args = HostArgs(c, sim.server->SlavePath(), 115200, tags, c.interval);
    Append(&args, {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(relay.port), "--mqtt-id", "bench",
                   "--mqtt-queue", queue});
    Child host;
    std::set<std::string> topics;
    for (int i = 0; i < 200; ++i)
        topics.insert("fx/bench/values/D" + std::to_string(i));
    if (!sub.ready || !relay.Join() || !host.Start(args, dir + "/fxhost.err")
        || !WaitForAll(sub, topics, 30)) {
        std::printf("fxhost published nothing\n");
        done = true;
        changer.join();
        return;
    }
    // The live rate before the outage.
    SleepFor(2);
    const size_t liveFrom = sub.Count();
    const double liveStart = Now();
    SleepFor(5);
    const double liveRate = double(Distinct(sub.Since(liveFrom)).size()) / (Now() - liveStart);
    const long rssBefore = ResidentKb(host.Pid());
    // The outage.
    relay.Cut();
    const double cutWall = WallNow();
    long rssMax = rssBefore;
    long long diskMax = 0;
    const double outageEnd = Now() + c.outageSeconds;
    while (Now() < outageEnd) {
        SleepFor(0.25);
        rssMax = std::max(rssMax, ResidentKb(host.Pid()));
        diskMax = std::max(diskMax, DirectoryBytes(queue));
    }
    const double joinWall = WallNow();
    const size_t afterFrom = sub.Count();
    relay.Join();
    // Until what was made during the outage has come: fxhost's reconnect
    // waits out its back-off first (at most 30 s), then nothing more for 5 s.
    const double joined = Now();
    size_t last = 0;
    double quietSince = Now(), firstBack = -1;
    const double limit = Now() + 60 + c.outageSeconds;
    while (Now() < limit && (firstBack < 0 || Now() - quietSince < 5)) {
        SleepFor(0.25);
        rssMax = std::max(rssMax, ResidentKb(host.Pid()));
        size_t historical = 0;
        for (const Arrival &a : sub.Since(afterFrom)) {
            if (a.tsWall >= cutWall && a.tsWall < joinWall) {
                ++historical;
                if (firstBack < 0)
                    firstBack = a.at - joined;
            }
        }
        if (historical != last)
            quietSince = Now();
        last = historical;
    }
    done = true;
    changer.join();
    host.Stop();
    // What the run made during the outage: the distinct (topic, ts) with a
    // ts within it, from everything received (some may have gone out just
    // before the cut).
    const std::vector<Arrival> all = Distinct(sub.Since(0));
    std::vector<Arrival> kept;
    for (const Arrival &a : all) {
        if (a.tsWall >= cutWall && a.tsWall < joinWall)
            kept.push_back(a);
    }
    // fxhost's own count: "MQTT: N published, M dropped while the broker was away".
    long published = -1, dropped = -1;
    {
        std::ifstream in(dir + "/fxhost.err");
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const size_t at = text.find("MQTT: ");
        if (at != std::string::npos)
            std::sscanf(text.c_str() + at, "MQTT: %ld published, %ld dropped", &published,
                        &dropped);
    }
    const size_t received = sub.Count();
    // Order: per variable, ts and the rising value never go back.
    std::map<std::string, std::pair<double, double>> lastOf;
    long outOfOrder = 0;
    for (const Arrival &a : all) {
        auto it = lastOf.find(a.topic);
        if (it != lastOf.end() && (a.tsWall < it->second.first || a.value < it->second.second)
            && a.value > 100)  // not the wrap of the counter
            ++outOfOrder;
        lastOf[a.topic] = {a.tsWall, a.value};
    }
    // Catch-up: from the first to the last arrival of what was kept.
    double first = 1e300, lastAt = 0;
    for (const Arrival &a : kept) {
        first = std::min(first, a.at);
        lastAt = std::max(lastAt, a.at);
    }
    const double catchUp = lastAt > first ? double(kept.size()) / (lastAt - first) : 0;
    const double expected = liveRate * (joinWall - cutWall);
    std::printf("200 D registers, every one changed on every look (--interval %d) at 115,200 "
                "baud, --mqtt-queue, broker out of reach for %.0f s\n\n",
                c.interval, c.outageSeconds);
    std::printf("| live rate msg/s | kept during the outage | live rate × outage | fxhost "
                "published / dropped "
                "| received (distinct) "
                "| out of order "
                "| reconnect s | catch-up msg/s | catch-up / live | VmRSS kB before / max "
                "| queue disk max kB |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %.0f | %zu | %.0f | %ld / %ld | %zu (%zu) | %ld | %.1f | %.0f | %.1f | %ld / "
                "%ld | %lld |\n",
                liveRate, kept.size(), expected, published, dropped, received, all.size(),
                outOfOrder, firstBack, catchUp, liveRate > 0 ? catchUp / liveRate : 0, rssBefore,
                rssMax, diskMax / 1024);
    std::fflush(stdout);
    RemoveDir(queue);
    unlink(tags.c_str());
    unlink((dir + "/fxhost.err").c_str());
    RemoveDir(dir);
}

// ---- plant -----------------------------------------------------------------

void RunPlant(const Config &c)
{
    Broker broker;
    if (!broker.Start()) {
        std::printf("cannot start mosquitto\n");
        return;
    }
    const std::string dir = MakeTempDir();
    const std::string tags = WriteDTags(dir, 200);
    Subscriber sub(broker.port, "fx/+/values/#");
    std::atomic<bool> done {false};
    std::vector<std::unique_ptr<Controller>> sims;
    std::vector<std::unique_ptr<Child>> hosts;
    std::vector<std::thread> changers;
    for (int g = 0; g < c.gateways; ++g) {
        sims.push_back(std::make_unique<Controller>(115200));
        fxsim::Memory *memory = &sims.back()->memory;
        changers.emplace_back([memory, &done] {
            ChangeSome(memory, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, done);
        });
        std::vector<std::string> args = HostArgs(c, sims.back()->server->SlavePath(), 115200, tags,
                                                 c.interval);
        char id[16];
        std::snprintf(id, sizeof id, "line%02d", g);
        Append(&args,
               {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port), "--mqtt-id", id});
        hosts.push_back(std::make_unique<Child>());
        hosts.back()->Start(args);
    }
    SleepFor(5);
    auto cpuOf = [&](std::vector<long long> *v) {
        v->clear();
        v->push_back(ProcessCpuNs(broker.Pid()));
        for (const auto &h : hosts)
            v->push_back(ProcessCpuNs(h->Pid()));
    };
    std::vector<long long> cpu0, cpu1;
    const size_t from = sub.Count();
    cpuOf(&cpu0);
    const double t0 = Now();
    SleepFor(c.seconds);
    cpuOf(&cpu1);
    const double t1 = Now();
    const double rate = double(sub.Count() - from) / (t1 - t0);
    std::vector<double> gateways;
    for (size_t i = 1; i < cpu0.size(); ++i)
        gateways.push_back(double(cpu1[i] - cpu0[i]) / 1e9 / (t1 - t0) * 100);
    const double brokerCpu = double(cpu1[0] - cpu0[0]) / 1e9 / (t1 - t0) * 100;
    done = true;
    for (std::thread &t : changers)
        t.join();
    for (auto &h : hosts)
        h->Stop();
    double sum = 0;
    for (double g : gateways)
        sum += g;
    std::printf("%d gateways × 200 D registers at 115,200 baud, 10 of them change every 100 ms, "
                "--interval %d; one mosquitto; %.1f s\n\n",
                c.gateways, c.interval, c.seconds);
    std::printf("| gateways | messages/s at the subscriber | broker CPU %% | gateway CPU %% "
                "(median / max) | all gateways CPU %% |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    std::printf("| %d | %.0f | %.2f | %.2f / %.2f | %.1f |\n", c.gateways, rate, brokerCpu,
                Quantile(gateways, 0.5), Quantile(gateways, 1), sum);
    std::fflush(stdout);
    unlink(tags.c_str());
    RemoveDir(dir);
}

bool ParseArguments(int argc, char **argv, Config *c)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--parts" && hasValue)
            c->parts = argv[++i];
        else if (a == "--samples" && hasValue)
            c->samples = std::max(1, std::atoi(argv[++i]));
        else if (a == "--repeat" && hasValue)
            c->repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && hasValue)
            c->seconds = std::max(0.5, std::atof(argv[++i]));
        else if (a == "--outage" && hasValue)
            c->outageSeconds = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--gateways" && hasValue)
            c->gateways = std::max(1, std::atoi(argv[++i]));
        else if (a == "--interval" && hasValue)
            c->interval = std::max(10, std::atoi(argv[++i]));
        else if (a == "--fxhost" && hasValue)
            c->fxhost = argv[++i];
        else if (a == "--driver" && hasValue)
            c->driver = argv[++i];
        else if (a == "--cpu" && hasValue) {
            const std::string v = argv[++i];
            c->cpu = v == "any" ? -1 : std::max(0, std::atoi(v.c_str()));
        } else
            return false;
    }
    return true;
}

bool Wanted(const Config &c, const char *part)
{
    return ("," + c.parts + ",").find(std::string(",") + part + ",") != std::string::npos;
}

}  // namespace

int main(int argc, char **argv)
{
    Config c;
    if (!ParseArguments(argc, argv, &c)) {
        std::fprintf(stderr,
                     "usage: bench_mqtt [--parts latency,cpu,outage,plant] [--samples N] "
                     "[--repeat N] [--seconds S] [--outage S] [--gateways N] [--interval MS] "
                     "[--cpu N|any] [--fxhost PATH] [--driver PATH]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    mosquitto_lib_init();
    std::printf("MQTT gateway benchmark: %ld cores, load %.2f at start; fxsim --pace, 7E1\n\n",
                sysconf(_SC_NPROCESSORS_ONLN), LoadAverage());
    if (Wanted(c, "latency")) {
        std::printf("## Latency: a change in the controller to its message at a subscriber\n\n"
                    "The panel's last D register changed at a random point of the pass, %d "
                    "times; fxhost --interval 10, QoS 1\n\n",
                    c.samples);
        std::printf("| tags | baud | pass ms | samples | p50 ms | p99 ms | max ms | target p99 "
                    "ms (pass + 20) | met |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
        for (int baud : {9600, 115200})
            RunLatency(c, baud);
        std::printf("\n");
    }
    if (Wanted(c, "cpu")) {
        std::printf("## fxhost's CPU with MQTT and without (panel, 115,200 baud, by "
                    "exception)\n\n");
        RunCpu(c);
        std::printf("\n");
    }
    if (Wanted(c, "outage")) {
        std::printf("## A broker outage with --mqtt-queue\n\n");
        RunOutage(c);
        std::printf("\n");
    }
    if (Wanted(c, "plant")) {
        std::printf("## Many gateways, one broker\n\n");
        RunPlant(c);
        std::printf("\n");
    }
    std::printf("load %.2f at the end\n", LoadAverage());
    mosquitto_lib_cleanup();
    return 0;
}
