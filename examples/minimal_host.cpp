// SPDX-License-Identifier: MIT
// A complete host of the FX3U/FX3G driver, to copy into a runtime: opens the
// controller's serial port (9600 baud, 7 data bits, even parity, 1 stop bit),
// reads D100-D101, M0-M7 and X0-X7 cyclically, writes D101 once, prints.
// Replies do not name their request, so the host keeps every frame it sent
// until a reply accounts for it, and sends the driver's next frame only
// when none is left (HOST CHECKLIST 2-4 in fx3u_driver.h).
// Build: c++ minimal_host.cpp $(pkg-config --cflags --libs fx3u_fx3g)
// Run:   ./minimal_host /dev/ttyUSB0
#include <fx3u_driver.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <set>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr int kCharUs = Fx3uCharUs(9600, 10);  // 7E1 is 10 bits a character: 1042 us
constexpr int kFirstAnswerMs = FX3U_DEFAULT_ANSWER_MS;  // the FX3 watchdog's default
constexpr int kMostAnswerMs = 60000;
constexpr int kMostProbeGapMs = 5000;
constexpr int kAnyLength = -1;  // what another master may have left on a new line
constexpr auto kForgetAfter = std::chrono::seconds(60);

bool IsPty(const char *path)
{
    return std::strncmp(path, "/dev/pts/", 9) == 0;
}

int OpenPort(const char *path)
{
    const int fd = open(path, O_RDWR | O_NOCTTY);
    termios t {};
    if (fd < 0 || tcgetattr(fd, &t) != 0)
        return -1;
    cfmakeraw(&t);  // ETX, ENQ and NAK are data, not terminal controls
    cfsetspeed(&t, B9600);
    termios raw = t;
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &t) == 0)
        return fd;
    // A pseudo-terminal (the simulator) carries bytes and takes no parity.
    return IsPty(path) && tcsetattr(fd, TCSANOW, &raw) == 0 ? fd : -1;
}

// The wire time of request and reply, with slack, plus the answer time.
int TimeoutMs(int requestLength, int replyLength, int answerMs)
{
    return Fx3uReplyTimeoutMs(requestLength, replyLength, kCharUs, answerMs);
}

// A frame on the line that no reply has accounted for yet.
struct Sent {
    Clock::time_point at;  // when its write started
    int requestLength;
    int replyLength;  // kAnyLength: unknown, and never matched by a piece
    bool driver;  // the driver's frame, else a probe or what the line held
};

// The serial line and the ledger of what was sent on it.
class Line {
public:
    Line(int fd, bool knownRate)
        : fd_(fd), knownRate_(knownRate), lastByte_(Clock::now()), lastTimeoutEnd_(lastByte_)
    {
        ledger_.push_back({lastByte_, 0, kAnyLength, false});
    }

    bool Broken() const { return broken_; }

    // Probes until nothing is outstanding; false when `giveUpAt` came first.
    bool GetInStep(Clock::time_point giveUpAt)
    {
        for (;;) {
            while (!ledger_.empty() && ledger_.front().at < Clock::now() - kForgetAfter)
                ledger_.pop_front();
            if (ledger_.empty()) {
                probeGapMs_ = answerMs_;
                return true;
            }
            if (broken_ || Clock::now() >= giveUpAt)
                return false;
            if (Clock::now() >= NextProbeAt())
                SendProbe();
            Listen(std::min(giveUpAt, NextProbeAt()));
        }
    }

    // What DataCom gets for `f`: the piece that answers it alone, else what
    // failed or nothing. A line out of step sends nothing: the driver counts
    // a failed reply and tries again or gives up. No value: the line broke.
    std::optional<QByteArray> Exchange(const FrameInfo &f)
    {
        const int timeoutMs = TimeoutMs(f.requestLength, f.replyLength, answerMs_);
        if (!GetInStep(Clock::now() + Ms(timeoutMs + answerMs_)))
            return broken_ ? std::nullopt : std::optional<QByteArray>(QByteArray());
        tcflush(fd_, TCIFLUSH);  // nothing is outstanding: what is there is stale
        heard_.clear();
        driverEnded_ = false;
        failed_.clear();
        Send(f.request.constData(), f.requestLength, f.replyLength, true);
        while (!broken_ && !driverEnded_ && Clock::now() < lastTimeoutEnd_)
            Listen(lastTimeoutEnd_);
        if (broken_)
            return std::nullopt;
        return driverEnded_ ? answer_ : !failed_.isEmpty() ? failed_ : heard_;
    }

private:
    void Send(const char *bytes, int length, int replyLength, bool driver)
    {
        const Clock::time_point at = Clock::now();
        broken_ = write(fd_, bytes, length) != length;
        ledger_.push_back({at, length, replyLength, driver});
        lastTimeoutEnd_ = at + Ms(TimeoutMs(length, replyLength, answerMs_));
    }

    // A read of D0 whose reply length no outstanding frame expects, so its
    // reply accounts for everything sent before it.
    void SendProbe()
    {
        int bytes = 1;
        while (bytes < 255 && Expects(Fx3uReadReplyLength(bytes)))
            ++bytes;
        char frame[FX3U_READ_FRAME_LENGTH];
        Fx3uReadFrame(frame, FX3U_D0_READ_ADDRESS, bytes);
        Send(frame, FX3U_READ_FRAME_LENGTH, Fx3uReadReplyLength(bytes), false);
        probeGapMs_ = probeGapMs_ == 0 ? answerMs_ : std::min(2 * probeGapMs_, kMostProbeGapMs);
    }

    bool Expects(int replyLength) const
    {
        return std::any_of(ledger_.begin(), ledger_.end(),
                           [&](const Sent &s) { return s.replyLength == replyLength; });
    }

    // A controller that misses a frame answers nothing: give it answerMs
    // after the line went quiet, and back off while it stays out of step.
    Clock::time_point NextProbeAt() const
    {
        return std::max(lastByte_, lastTimeoutEnd_) + Ms(probeGapMs_);
    }

    // Reads what comes until `until` (once), and accounts for each piece.
    void Listen(Clock::time_point until)
    {
        const auto wait = std::chrono::ceil<Ms>(until - Clock::now()).count();
        pollfd p {fd_, POLLIN, 0};
        if (poll(&p, 1, int(std::max<int64_t>(wait, 0))) <= 0)
            return;
        char buf[256];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) {
            std::this_thread::sleep_until(until);  // a hung-up line keeps polling ready
            return;
        }
        lastByte_ = Clock::now();
        if (heard_.isEmpty())
            heardAt_ = lastByte_;
        heard_.append(buf, int(n));
        for (;;) {
            const Fx3uPiece piece = Fx3uNextPiece(heard_.constData(), heard_.size());
            if (piece.kind == FX3U_PIECE_INCOMPLETE)
                return;  // a frame begun: wait for its rest
            Account(piece.kind, heard_.left(piece.length));
            heard_.remove(0, piece.length);
            heardAt_ = lastByte_;  // the rest came with this read
        }
    }

    // A piece that came too soon after a frame's write began cannot answer
    // it. A pty has no wire time, so there the rule would refuse good replies.
    bool CouldAnswer(const Sent &s) const
    {
        return !knownRate_
               || heardAt_ >= s.at + std::chrono::microseconds((s.requestLength + 1) * kCharUs);
    }

    // A FRAME or ACK accounts for the oldest frame expecting its length and
    // for all before it (their replies were lost); a NAK for the oldest frame
    // of a known length. The unknown entry is only ever swept along.
    void Account(int kind, const QByteArray &piece)
    {
        auto match = ledger_.end();
        if (kind == FX3U_PIECE_NAK || kind == FX3U_PIECE_FRAME || kind == FX3U_PIECE_ACK)
            match = std::find_if(ledger_.begin(), ledger_.end(), [&](const Sent &s) {
                return s.replyLength != kAnyLength
                       && (kind == FX3U_PIECE_NAK || s.replyLength == piece.size())
                       && CouldAnswer(s);
            });
        if (match == ledger_.end()) {
            failed_ = piece;  // garbage, or a frame nothing sent can have asked for
            return;
        }
        // Only a reply of its length names its frame: a NAK may be a later
        // frame's.
        if (kind != FX3U_PIECE_NAK)
            NoteLateness(heardAt_ - match->at);
        const bool alone = match == ledger_.begin();
        if (std::any_of(ledger_.begin(), match + 1, [](const Sent &s) { return s.driver; })) {
            driverEnded_ = true;
            answer_ = alone && match->driver ? piece : QByteArray();
        }
        ledger_.erase(ledger_.begin(), match + 1);
    }

    void NoteLateness(Clock::duration lateness)
    {
        const int lateMs = int(std::chrono::duration_cast<Ms>(lateness).count());
        if (lateMs <= answerMs_)
            return;
        answerMs_ = std::min(kMostAnswerMs, (lateMs * 5 + 3) / 4);
        std::fprintf(stderr,
                     "minimal_host: an answer came %d ms after its request: answer time %d ms\n",
                     lateMs, answerMs_);
    }

    int fd_;
    bool knownRate_;
    bool broken_ = false;
    int answerMs_ = kFirstAnswerMs;
    int probeGapMs_ = 0;  // the first probe of a new line goes at once
    std::deque<Sent> ledger_;
    QByteArray heard_;  // bytes not yet split into pieces
    Clock::time_point heardAt_;  // when the first of them was read
    Clock::time_point lastByte_;
    Clock::time_point lastTimeoutEnd_;
    bool driverEnded_ = false;  // a piece accounted for the driver's frame
    QByteArray answer_;  // that piece, when it answered that frame alone
    QByteArray failed_;  // the last piece that accounted for nothing
};

ReadVarItem Variable(const char *area, int start, int count)
{
    ReadVarItem v {};
    v.area = QString::fromLatin1(area);
    v.start = start;  // address number: X and Y octal, D_bit register * 16 + bit
    v.count = count;  // bits of bit areas, words of word areas
    return v;
}

// The image cannot tell a value never read from a zero: remember the
// elements a good read reply covered.
using Covered = std::set<std::pair<QString, int>>;

void NoteCovered(const VarInfo &item, int dataChars, Covered *covered)
{
    static const std::set<QString> bitAreas {"X", "Y", "M", "SM", "S", "T", "C"};
    const int bytes = dataChars / 2;
    const bool bits = bitAreas.count(item.area) != 0;
    const int first = bits ? item.start / 8 * 8 : item.start;
    const int count = bits ? 8 * bytes : item.area == FX3U_AREA_32CV ? bytes / 4 : bytes / 2;
    for (int i = 0; i < count; ++i)
        covered->insert({item.area, first + i});
}

// "D100 = 1234", or "D100 not read".
QByteArray Shown(const char *area, int address, int value, const Covered &covered)
{
    const QString name = QString::fromLatin1(area) + QString::number(address);
    return (covered.count({area, address}) ? name + " = " + QString::number(value)
                                           : name + " not read")
        .toLatin1();
}

int writeStatus = 0;  // the callback's status; 0 while the write is queued or in flight

}  // namespace

int main(int argc, char **argv)
{
    const int fd = argc == 2 ? OpenPort(argv[1]) : -1;
    if (fd < 0) {
        std::fprintf(stderr, "usage: minimal_host SERIAL-PORT (7E1 at 9600 baud)\n");
        return 2;
    }
    Line line(fd, !IsPty(argv[1]));
    static ComInfo info {};  // used in place by the driver while it is loaded
    info.blockSize = 32;
    info.retryLimit = 2;
    info.runMode = FX3U_RUN_MODE_CONTROLLER;
    SetComInfo(&info);
    // Called on the exchange thread, after the driver has released its locks.
    RegistCallBackFuncIntf(
        [](int, int, int, int status) {
            writeStatus = status;
            std::printf("write %s\n", status == FX3U_STATUS_FINISHED ? "done" : "given up");
        },
        0);
    QList<ReadVarItem> cyclic {Variable(FX3U_AREA_D, 100, 2), Variable(FX3U_AREA_M, 0, 8),
                               Variable(FX3U_AREA_X, 0, 8)};
    ReCreatReadVarList(cyclic);
    SetRegisterData(FX3U_AREA_D, 101, 0, QByteArray("\xE1\x10", 2), 1);  // D101 = 4321

    // A new line may hold answers to another master: get in step first.
    line.GetInStep(Clock::now() + std::chrono::seconds(5));
    Covered covered;
    int givenUp = 0;
    const Clock::time_point stopAt = Clock::now() + std::chrono::seconds(45);
    for (int exchange = 0; exchange < 24 && Clock::now() < stopAt;) {  // a runtime loops on
        const FrameInfo *frame = ComCommunication();
        if (!frame)
            continue;  // nothing to send just now: ask again (checklist 6)
        ++exchange;
        const VarInfo item = frame->item;  // *frame is the driver's until DataCom
        const int dataChars = frame->dataChars;
        std::optional<QByteArray> reply = line.Exchange(*frame);
        if (!reply)
            break;
        const int code = DataCom(&*reply);
        givenUp += Fx3uGiveUpBase(code) != 0;
        if (code == FX3U_RESULT_GOOD && item.opKind != FX3U_OP_WRITE)
            NoteCovered(item, dataChars, &covered);
    }

    QByteArray d, m, x;
    GetRegisterData(FX3U_AREA_D, 100, 0, d, 2);  // two bytes a word, low byte first
    GetRegisterData(FX3U_AREA_M, 0, 0, m, 8);  // one byte a bit
    GetRegisterData(FX3U_AREA_X, 0, 0, x, 8);
    bool allRead = true;
    for (int i = 0; i < 2; ++i) {
        allRead = allRead && covered.count({FX3U_AREA_D, 100 + i});
        const int value = uint8_t(d[2 * i]) | uint8_t(d[2 * i + 1]) << 8;
        std::printf("%s\n", Shown(FX3U_AREA_D, 100 + i, value, covered).constData());
    }
    for (int i = 0; i < 8; ++i) {
        allRead = allRead && covered.count({FX3U_AREA_M, i}) && covered.count({FX3U_AREA_X, i});
        std::printf("%s  %s\n", Shown(FX3U_AREA_M, i, m.at(i), covered).constData(),
                    Shown(FX3U_AREA_X, i, x.at(i), covered).constData());
    }
    if (writeStatus == 0)
        std::printf("write not finished\n");
    std::printf("%d given up\n", givenUp);
    close(fd);
    return allRead && writeStatus == FX3U_STATUS_FINISHED ? 0 : 1;
}
