// SPDX-License-Identifier: MIT
// fxsim's command line: options in, a filled configuration out.
#ifndef FXSIM_CLI_H
#define FXSIM_CLI_H

#include "sim/options.h"

#include <QStringList>

#include <string>
#include <vector>

namespace fxsim {

struct CommandLine {
    Options options;
    std::string device;  // empty: a pseudo-terminal
    std::string listen;  // HOST:PORT to serve over TCP instead
    std::vector<std::string> settings;  // --set
    std::string replay;  // --replay: the capture to answer from
};

enum class ParseResult { Run, Help, Version, Error };

// On Error, *message says what is wrong; on Help, it is the help text; on
// Version, the version line.
ParseResult ParseCommandLine(const QStringList &arguments, CommandLine *line, std::string *message);

}  // namespace fxsim

#endif
