// SPDX-License-Identifier: MIT
// What the whole-process benchmarks measure with: quantiles of a sample,
// the machine's load, a process's processor time over all its threads, and
// pinning this thread (and what it starts) to one CPU.
#ifndef FX_BENCH_MEASURE_H
#define FX_BENCH_MEASURE_H

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fxbench {

// The smallest sample that at least the fraction q of them do not exceed.
inline double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(q * double(v.size()))) - 1);
    return v[q <= 0 ? 0 : i];
}

inline double Median(const std::vector<double> &v)
{
    return Quantile(v, 0.5);
}

// The one-minute load average; -1 where it cannot be read.
inline double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

// Nanoseconds on a CPU of all the process's threads (schedstat); -1 when the
// process is gone.
inline long long ProcessCpuNs(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return -1;
    long long total = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns)
            total += ns;
    }
    closedir(d);
    return total;
}

// Pins the calling thread, and so what it starts from now on, to one CPU:
// `cpu`, or with -2 the first this process may use; -1 pins nothing. The
// CPU pinned to, or -1.
inline int PinToOneCpu(int cpu)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (cpu == -1 || sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    if (cpu == -2) {
        cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed))
            ++cpu;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return cpu < CPU_SETSIZE && sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
}

}  // namespace fxbench

#endif
