// SPDX-License-Identifier: MIT
// The character format of a serial line, and putting a terminal into it.
// fxhost and fxsim open the two ends of the same line, so they set it up
// with the same code.
#ifndef FXSERIAL_LINE_H
#define FXSERIAL_LINE_H

#include <string>

namespace fxserial {

// The controller's programming port: 9600 baud, 7 data bits, even parity, 1 stop bit.
struct LineSettings {
    int baud = 9600;
    int dataBits = 7;  // 7 or 8
    char parity = 'E';  // 'E', 'O' or 'N'
    int stopBits = 1;  // 1 or 2
};

// "even", "odd" or "none" to 'E', 'O' or 'N', as both tools' --parity
// take it; 0 for any other name.
char ParityOfName(const std::string &name);
// 'E', 'O' or 'N' back to its name; null for any other code.
const char *NameOfParity(char code);

// Time of one character on the line: start bit, data bits, parity bit, stop bits.
double CharTimeUs(const LineSettings &line);

// A baud rate the terminal interface can set.
bool BaudSupported(int baud);

enum class LineError {
    None,
    Baud,  // not a rate BaudSupported() knows
    NotATerminal,  // tcgetattr failed; errno says why
    Rejected,  // the terminal refused the settings; errno says why
};

// The rate a terminal is set to (its output speed), or 0 when it is none of
// the rates BaudSupported() knows or no terminal.
int TerminalBaud(int fd);

// The settings a terminal has now, read back: a terminal may keep another
// format than it was told, without saying so (a pseudo-terminal always
// carries 8 bits without parity). False when fd is no terminal or its rate is
// none BaudSupported() knows.
bool ReadLineSettings(int fd, LineSettings *line);

// "cannot open X: No such file or directory": what failed, and errno's words.
std::string ErrnoText(const std::string &what);

// What went wrong, for a message: "unsupported baud rate 14400", or for a
// failure errno says more of, what failed and errno's words.
std::string LineErrorText(LineError e, const LineSettings &line);

// Raw bytes, no flow control, no echo, the given speed and character format.
// Non-blocking readers are unaffected by the minimum of one byte a read.
LineError ApplyLineSettings(int fd, const LineSettings &line);

}  // namespace fxserial

#endif
