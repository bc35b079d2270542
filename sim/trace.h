// SPDX-License-Identifier: MIT
// One line per frame for --trace: time, what happened, hex and ASCII.
#ifndef FXSIM_TRACE_H
#define FXSIM_TRACE_H

#include <cstdint>
#include <string>

namespace fxsim {

// "    12.345 in       02 45 30 30 ... |.E00...|"; control bytes show as '.'.
std::string TraceLine(int64_t ms, const std::string &what, const std::string &bytes);
void Trace(int64_t ms, const std::string &what, const std::string &bytes);

}  // namespace fxsim

#endif
