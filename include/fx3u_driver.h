// SPDX-License-Identifier: MIT
// fx3u_driver.h: host interface of the Mitsubishi FX3U/FX3G programming-port driver.
//
// This header is the whole contract between an operator-panel runtime (the
// host) and the driver library libfx3u_fx3g.so.1: the records that cross the
// boundary, the completion callback, the named constants and the fourteen
// C-linkage exports. A host includes it alone and links QtCore.
//
// The binary contract is those fourteen exports and, beside them, the
// constructor and destructor of the library's class Mitsubishi_FX3U_FX3G
// (the one instance, see ONE CONTROLLER PER PROCESS), which the library
// exports and a host never calls; nothing else leaves the library. The
// export names keep the runtime's own spellings (RegistCallBackFuncIntf,
// ReCreatReadVarList, AddrMutilCopy): the runtime looks them up by these
// names, so its ABI fixes them as they are.
//
// ===========================================================================
// HOST CHECKLIST: what a host must do, and what it may rely on.
//
// 1. ZERO THE WHOLE ComInfo before SetComInfo (`ComInfo info {};`, or memset
//    of the host's larger record). The driver does not reset the words it
//    counts in: a failCount left at 7 gives a request up at its first empty
//    reply even with retryLimit 2.
//    The driver writes these words, and nothing else:
//      hostWord40, hostWord52  set to 0 by SetComInfo;
//      failCount               DataCom: +1 per failed reply, 0 after a good
//                              reply and when a request is given up;
//      framesPerExchange       ComCommunication, when it builds an exchange
//                              (1, or 2 for a split read);
//      framesDone              ComCommunication sets 0 with a new exchange,
//                              DataCom adds 1 per good reply;
//      cycleDone               DataCom, ComCommunication and
//                              ReCreatReadVarList (see cycleDone below).
//    They are plain stores without a lock or ordering. Read them on the
//    exchange thread between its calls; another host thread may read them
//    only as a hint (a whole word, but maybe a stale one).
//
// 2. THE REPLY TIME-OUT of a request, in ms (what fxhost uses by default):
//      ceil(1.5 * (requestLength + replyLength) * charUs / 1000) + answerMs
//    charUs = ceil(1e6 * bits per character / baud), a character being
//    start bit + data bits + parity bit + stop bits (7E1: 10 bits, 1042 us
//    at 9600 baud); answerMs = the controller's longest answer time, 200 ms
//    by default (the FX3 watchdog's default; fxhost --answer-ms). A 13-byte
//    read of D100 with its 8-byte reply at 9600 7E1: 33 + 200 = 233 ms.
//    Fx3uCharUs and Fx3uReplyTimeoutMs below compute it.
//
// 3. BEFORE EACH SEND discard stale input: tcflush(fd, TCIFLUSH), or read it
//    and throw it away (fxhost does, so that its trace shows it). Collect
//    the reply piece by piece (Fx3uNextPiece below) and stop at once at the
//    piece that answers the request, a lone NAK (0x15) too, instead of
//    waiting out the time-out. A NAK is a failed reply; when it gives the
//    request up the code is FX3U_RESULT_WRONG_LENGTH (71 + hostCode) for a
//    read, whose reply is longer, and FX3U_RESULT_BAD_REPLY (11 + hostCode)
//    for a write, whose reply is one byte.
//
// 4. REPLIES DO NOT NAME THEIR REQUEST: a late reply taken for the next
//    request's shows a wrong value as read, and a write finished that never
//    landed. A rule that holds however late an in-order controller answers:
//    - Keep, in order, every frame sent and not yet accounted for, with its
//      reply length. A new line (opened, reopened, its rate changed) starts
//      with one entry of unknown length: another master may have left
//      answers. It never matches a piece; an answer to a later entry
//      accounts for it, so a probe goes before the first driver frame.
//    - Split what arrives with Fx3uNextPiece. A FRAME or ACK of length L
//      accounts for the oldest entry expecting L and all before it; a NAK
//      for the oldest entry of a known length and all before it; garbage
//      for nothing.
//    - Send a driver frame only while nothing is outstanding, and hand
//      DataCom a piece only when it accounts for that frame alone; else
//      DataCom gets what failed (garbage, a cut frame) or nothing.
//    - While something is outstanding send only probes: reads
//      (Fx3uReadFrame) whose reply length no entry of a known length
//      expects, spaced by answerMs from the later of the last byte heard and
//      the end of the last time-out, backing off. Keep listening past a
//      probe's time-out; drop entries older than 60 s.
//    - A piece that came later than answerMs after the newest entry it may
//      answer raises answerMs to 1.25 times that lateness (60 s at most).
//    - On a serial port at a known rate (not a pty, not TCP), a piece whose
//      first byte is read before write start + (requestLength + 1)
//      character times cannot answer that request: never take it.
//    Nothing is sound against noise that happens to form a valid frame.
//
// 5. A PSEUDO-TERMINAL (a simulator) always keeps 8 data bits without
//    parity: a 7E1 tcsetattr there fails with EINVAL when the rate is
//    unchanged, and returns 0 but keeps CS8 when the rate changes. A host
//    reads the settings back with tcgetattr and works in 8N1 on a pty.
//
// 6. A NULL FROM ComCommunication means nothing to send NOW, not that the
//    queues are empty: with writes or one-shot blocks queued and an empty
//    read list it comes after every fifth of them, and it sets cycleDone to
//    1 then although writes are still queued. So neither a null nor
//    cycleDone 1 says the writes are done: the callback does. A host calls
//    again at once after a null while it has queued work, and sleeps only
//    when it has none.
//
// 7. A CYCLIC REQUEST'S item is the merged block, not a host variable: in
//    bit areas start is a multiple of 8 and count is in bytes (X0 with 8
//    bits shows as X0, count 1); hostCode is 0 and hostId -1, so its give-up
//    codes are the bare 11, 41 and 71. Writes and one-shot reads carry the
//    host's record (SetRegisterData's: hostCode 0, hostId 0).
//
// 8. STATUS FX3U_STATUS_GIVEN_UP (2) MEANS THE OUTCOME IS UNKNOWN: the
//    controller may have executed a write whose ACK was lost. After a
//    given-up write the local image holds the written value (taken when the
//    request was built) until a read covers that address; a D_bit write
//    changes the image only with its ACK, so a given-up one leaves it.
//
// 9. ReCreatReadVarList COPIES its argument and leaves it as it was. A
//    request in flight survives a rebuild: its reply is still decoded into
//    the image, and its end turns the new list by one block, as the end of
//    any cyclic read does (the new first block comes last in the first pass).
//
// 10. THE IMAGE CANNOT TELL A VALUE NEVER READ FROM A ZERO. A host that
//    shows values tracks which elements a good reply covered since it
//    started (as fxhost does): when DataCom returns FX3U_RESULT_GOOD for a
//    frame f of a read (f->item.opKind is not FX3U_OP_WRITE), the reply
//    covered dataChars / 2 bytes of f->item.area from f->item.start: in bit
//    areas 8 bits a byte from the byte that holds bit start, else a 16-bit
//    word per 2 bytes (32CV: a counter per 4). Each frame of a split read
//    carries its own start.
// ===========================================================================
//
// ONE CONTROLLER PER PROCESS. All state lives in one static instance inside
// the library, built when the library is loaded and destroyed when it is
// unloaded. No export takes an instance: a second dlopen of the same file
// returns the same instance, so one process talks to one controller.
//
// CALLING ORDER.
//   1. SetComInfo(&info): before anything that uses the settings (see each
//      export); the record stays valid, at a fixed address, while the library
//      is loaded.
//   2. RegistCallBackFuncIntf(fn, 0): before the exchange loop starts, if the
//      host wants to hear of finished writes and one-shot reads.
//   3. The cyclic variables: ReCreatReadVarList (or AddListReadVar).
//   4. The exchange loop, on one thread:
//        FrameInfo *f = ComCommunication();      // null: nothing to send now
//        discard stale input; send f->requestLength bytes of f->request;
//        collect pieces until one answers f, or the time-out passes;
//        int code = DataCom(&reply);             // also with an empty reply
//        account what came, and send again only when nothing is
//        outstanding (checklist 4);
//      and again. The record f stays at its address, unchanged, until the
//      next ComCommunication call: after DataCom it still shows the request
//      the reply answered (checklist 10 reads it then).
//   5. Meanwhile, from any thread: GetRegisterData, SetRegisterData,
//      AddListReadVar, AddListWriteVar, AddListOnceReadVar,
//      ReCreatReadVarList, FlashLocalRegister and the three address functions.
// An export that needs the settings record does nothing and returns its
// neutral answer (0, or a null request) before SetComInfo or after
// SetComInfo(nullptr); the address functions need no settings at all. No
// exception leaves an export: one that fails inside (out of memory) gives
// the same neutral answer.
//
// cycleDone. DataCom counts every finished exchange (the last frame of a
// cyclic block, a write or a one-shot variable answered well, whichever list
// it came from) while cycleDone is 0, and raises cycleDone to 1 at the one
// that makes the count exceed the number of blocks in the cyclic list: one
// exchange after a full pass at the earliest, and writes count too (3 blocks
// and 4 write ACKs, no read among them: cycleDone 1). ComCommunication
// raises it when no list has anything it may serve. Every failed reply sets
// it to 0 and restarts the count, as does ReCreatReadVarList with a
// non-empty list; an empty one leaves cycleDone and the count alone. The
// driver never lowers it otherwise: a host that wants to see the next pass
// sets it to 0 itself, on the exchange thread (as fxhost does).
//
// THREADS. The driver starts no thread and calls the host only through the
// completion callback. ComCommunication and DataCom must never run at the
// same time (one exchange thread). The list and value functions lock the
// driver's own mutexes (the list lock, and the image lock, which is taken
// inside the list lock, never around it) and may run on other threads
// alongside the exchange loop. SetComInfo and RegistCallBackFuncIntf take no
// lock: call them while no other thread is inside the driver. The words of
// ComInfo are plain integers shared with the host without a lock
// (checklist 1).
//
// THE CALLBACK is called on the exchange thread, from inside DataCom (a
// write or one-shot read finished or was given up) and from inside
// ComCommunication (a write or one-shot record no frame can be built for,
// e.g. of an unknown area, is given up there), always after the driver has
// released its locks. It may therefore queue further work (SetRegisterData,
// AddListWriteVar, AddListOnceReadVar, ReCreatReadVarList, GetRegisterData),
// but must not call ComCommunication or DataCom. Its first argument is
// ComInfo.hostTag at the time of the call, never the `user` value registered.
//
// QT. The records embed QString and QByteArray objects, and two exports take
// Qt containers, so host and driver must be built against the same QtCore.
// The default build is Qt 5, the Qt of the runtimes of today; the records
// then have the exact 32-bit layout of those runtimes (asserted at the end
// of this header on i386). A driver built with Qt 6 keeps the members and their order, but Qt 6
// objects are larger: it serves only a Qt 6 host built from this header.
// Loaded into a process of the other Qt, the driver refuses: it says once on
// stderr "fx3u_fx3g: built for Qt 6, loaded by a Qt 5 host" (or the reverse)
// and every export gives its neutral answer, touching nothing of the host's
// (0, a null request, an empty string, -1 from AddrStringToInt).

// The header is laid out by hand, as the guide it is: aligned comments
// beside constants and record members.
// clang-format off
#ifndef FX3U_DRIVER_H
#define FX3U_DRIVER_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

// The library is an ELF shared object: its exports are its default-visible
// symbols, held to the contract by its version script.
#define FXDRIVER_EXPORT __attribute__((visibility("default")))

// Result codes of DataCom. A give-up code is its base plus the hostCode of
// the variable when that lies in 0..FX3U_HOST_CODE_MAX, else the base alone:
// 11..22 bad reply, 41..52 no reply, 71..82 wrong length. Fx3uGiveUpCode,
// Fx3uGiveUpBase and Fx3uResultName (header-only helpers) work them out.
constexpr int FX3U_RESULT_RETRY = 0;         // failed reply, sent again; or nothing was in flight
constexpr int FX3U_RESULT_GOOD = 1;          // good data reply, or ACK to a write
constexpr int FX3U_RESULT_BAD_REPLY = 11;    // given up: right length, not a good frame or ACK
constexpr int FX3U_RESULT_NO_REPLY = 41;     // given up: the last reply was empty
constexpr int FX3U_RESULT_WRONG_LENGTH = 71; // given up: not empty, not replyLength bytes
constexpr int FX3U_HOST_CODE_MAX = 11;

// Last argument of the completion callback.
constexpr int FX3U_STATUS_FINISHED = 1;  // every block of the variable was answered correctly
constexpr int FX3U_STATUS_GIVEN_UP = 2;  // one of its blocks or more was given up

// ComInfo.runMode: writes go to the controller; any other value changes only
// the local image.
constexpr int FX3U_RUN_MODE_CONTROLLER = 2;

// VarInfo.opKind.
constexpr int FX3U_OP_READ = 0;           // read block
constexpr int FX3U_OP_WRITE = 1;          // write record
constexpr int FX3U_OP_BIT_WRITE_READ = 2; // D-word read that completes a D_bit write

// Entries the write list and the one-shot list hold at most; more are dropped.
constexpr int FX3U_LIST_LIMIT = 1024;

// The fourteen area names, compared exactly and case-sensitively. Any other
// name makes a record inert: it is never read, written or merged.
constexpr char FX3U_AREA_X[] = "X";         // inputs X0-X377 (octal)
constexpr char FX3U_AREA_Y[] = "Y";         // outputs Y0-Y377 (octal)
constexpr char FX3U_AREA_M[] = "M";         // auxiliary relays M0-M7999
constexpr char FX3U_AREA_SM[] = "SM";       // special relays M8000-M8255
constexpr char FX3U_AREA_S[] = "S";         // state relays S0-S999
constexpr char FX3U_AREA_T[] = "T";         // timer contacts T0-T255
constexpr char FX3U_AREA_C[] = "C";         // counter contacts C0-C255
constexpr char FX3U_AREA_D[] = "D";         // data registers D0-D7999
constexpr char FX3U_AREA_D_BIT[] = "D_bit"; // one bit of D0-D7999, "D.b"
constexpr char FX3U_AREA_SD[] = "SD";       // special registers D8000-D8255
constexpr char FX3U_AREA_R[] = "R";         // extension registers R0-R32767
constexpr char FX3U_AREA_TV[] = "TV";       // timer values T0-T255
constexpr char FX3U_AREA_CV[] = "CV";       // 16-bit counter values C0-C199
constexpr char FX3U_AREA_32CV[] = "32CV";   // 32-bit counter values C200-C255

// CheckAddrCorrect's `kind`: the kind of address the editor expects.
// Bit: X Y M SM S T C D_bit. Word: D SD R TV CV 32CV.
constexpr int FX3U_ADDRESS_BIT = 0;
constexpr int FX3U_ADDRESS_WORD = 1;

// `language` of the address functions; any other value gives no text.
constexpr int FX3U_LANGUAGE_CHINESE = 0;
constexpr int FX3U_LANGUAGE_ENGLISH = 1;

// Control characters of the programming-port protocol.
constexpr char FX3U_STX = 0x02;  // opens a frame
constexpr char FX3U_ETX = 0x03;  // closes a frame's text; two checksum digits follow
constexpr char FX3U_ENQ = 0x05;  // asks whether the controller is there; it answers ACK
constexpr char FX3U_ACK = 0x06;  // the whole reply to a word write or a force taken
constexpr char FX3U_NAK = 0x15;  // the controller refused the frame
// The driver never sends ENQ and never sees its answer: ENQ belongs to the
// host, before the exchange loop (fxhost sends it to find the controller
// and around a rate switch). Recovery inside the loop uses reads instead
// (checklist 4): a lone ACK to ENQ is also what any write's ACK, noise or
// an echo gives, while a read's reply has a length of its own.

// Address numbers (VarInfo.start, the `address` of the value functions):
// X and Y the value of the octal text, SM and SD the number - 8000, 32CV the
// number - 200, D_bit register * 16 + bit, the others the written number.
//
// Value bytes (VarInfo.data, the value functions): one byte per bit (only 1
// means on), two per 16-bit word low byte first, four per 32-bit counter
// least significant first; counts of 32CV are in 16-bit words (2 a counter).

// Stations. The programming port serves one controller and no frame holds a
// station: VarInfo.station is carried in the records, never sent. The cyclic
// blocks of ReCreatReadVarList take defaultStation; the records of
// SetRegisterData and AddListOnceReadVar take defaultStation when
// stationPerVar is 0, else the station given; AddListReadVar and
// AddListWriteVar keep the record's own. AddListOnceReadVar skips a block
// equal to one already queued, station included.
//
// The host's communication settings, used in place by the driver. The host
// allocates it (76 bytes or more) and keeps it valid while the library is
// loaded; the driver reads each word when it needs it. The hostWord* members
// are the host's own; the driver never touches them, except the two that
// SetComInfo clears.
struct ComInfo {
    int32_t hostWord0;
    int32_t hostWord4;
    int32_t hostWord8;
    int32_t hostWord12;
    int32_t blockSize;          // largest element count of one request; must be positive
    int32_t hostWord20;
    int32_t defaultStation;     // station of the records the driver makes (see Stations)
    int32_t retryLimit;         // failed replies a request may have; the next gives it up
    int32_t failCount;          // failed replies counted by DataCom
    int32_t stationPerVar;      // 0: those records take defaultStation, not the one given
    int32_t hostWord40;         // cleared by SetComInfo
    int32_t framesPerExchange;  // frames of the current exchange (1 or 2)
    int32_t framesDone;         // frames of the current exchange answered
    int32_t hostWord52;         // cleared by SetComInfo
    int32_t hostParamA;         // copied into records the driver builds
    int32_t hostParamB;         // copied into records the driver builds
    int32_t runMode;            // FX3U_RUN_MODE_CONTROLLER, or local only
    int32_t cycleDone;          // 1: a pass is done; what it counts: see cycleDone above
    int32_t hostTag;            // first argument of every callback
};

// Completion callback: (hostTag, hostCode, hostId, status), status
// FX3U_STATUS_FINISHED or FX3U_STATUS_GIVEN_UP. Called for write and one-shot
// records only, once per host variable (hostCode, hostId): with its last
// block, FX3U_STATUS_GIVEN_UP when any of its blocks was given up. Records
// made by SetRegisterData all carry hostCode 0 and hostId 0, so writes
// queued one after the other are reported once, with the last.
// When and on which thread: see THE CALLBACK above.
typedef void (*CallBackFunc)(int hostTag, int hostCode, int hostId, int status);

// The variable record: the unit of every list, read block and write record.
struct VarInfo {
    int32_t hostCode;    // 0..FX3U_HOST_CODE_MAX, added to give-up result codes
    int32_t hostId;      // host's identity of the variable
    int32_t opKind;      // FX3U_OP_READ, FX3U_OP_WRITE, FX3U_OP_BIT_WRITE_READ
    int32_t hostParamA;
    int32_t hostParamB;
    int32_t reserved5;
    QString area;        // one of the FX3U_AREA_* names
    QString addrText;    // host's text of the address, carried only
    int32_t reserved8;
    int32_t start;       // address number of the first element
    int32_t station;     // carried, never sent (see Stations)
    int32_t count;       // number of elements
    int32_t reserved12;
    int32_t reserved13;
    QByteArray data;     // value bytes of a write
};

// One cyclic variable as the host hands it to ReCreatReadVarList.
struct ReadVarItem {
    QString hostText0;
    uint8_t hostBytes[4];
    QString hostText8;
    QString addrText;    // copied into the block's addrText
    QString area;        // selects the group
    int32_t count;       // bits for bit areas and D_bit, words otherwise, 2 per 32CV counter
    int32_t hostValue;
    int32_t start;       // address number
};

// A request handed to the host: the bytes to send and what the reply must be.
struct FrameInfo {
    QByteArray request;     // exactly requestLength bytes
    int32_t requestLength;
    int32_t replyLength;    // total bytes of the expected reply
    int32_t dataOffset;     // index of the first data character in the reply
    int32_t dataChars;      // number of data characters in the reply
    VarInfo item;           // copy of the variable the request serves
    int32_t reserved[3];    // zero; never read
};

// QString results from C-linkage functions are part of this contract.
#if defined(__clang__)
#  pragma clang diagnostic push
#  pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

extern "C" {

// ---- Setup ----------------------------------------------------------------

// SetComInfo: the driver uses *info, in place, from now on, and clears its
// hostWord40 and hostWord52, nothing else (zero the record first:
// checklist 1). Null detaches the record: the exports that need it turn
// neutral again; calling it again replaces the record.
// Returns: nothing.
// Errors:  none; the record is not checked (a blockSize below 1 makes the
//          exports that cut by it queue nothing).
// Threads: takes no lock. Call it first, and again only while no other
//          thread is inside the driver.
FXDRIVER_EXPORT void SetComInfo(ComInfo *info);

// FlashLocalRegister: stores three values; nothing in the driver uses them.
// Returns: nothing.
// Errors:  none; any values are taken.
// Threads: any thread, any time, also from the callback; the three values
//          change together under the list lock. Needs no ComInfo.
FXDRIVER_EXPORT void FlashLocalRegister(int a, int b, int c);

// RegistCallBackFuncIntf: `fn` (null: none) replaces the completion
// callback. `user` is stored only; the callback is given ComInfo.hostTag.
// Returns: nothing.
// Errors:  none.
// Threads: takes no lock. Call it before the exchange loop starts, not while
//          it runs. Needs no ComInfo.
FXDRIVER_EXPORT void RegistCallBackFuncIntf(CallBackFunc fn, int user);

// ---- Variable lists --------------------------------------------------------

// AddListReadVar: appends a copy of *var, unchecked and unconverted, to the
// cyclic read list. The record must already be a read block: for the bit
// areas start a multiple of 8 and count in bytes; for D_bit the D word and a
// count of words; else words (32CV: counters a..b have count b - a + 2).
// Returns: the size of the cyclic list.
// Errors:  nothing is checked; a record of an unknown area stays in the list
//          and is skipped at its turn (ComCommunication returns null then).
// Threads: any thread, also from the callback; takes the list lock. Needs no
//          ComInfo.
FXDRIVER_EXPORT int AddListReadVar(const VarInfo *var);

// AddListWriteVar: appends a copy of *var, a write record (opKind
// FX3U_OP_WRITE, one bit or at most blockSize words, `data` the value
// bytes), to the write list. The second argument is ignored.
// Returns: the size of the write list, FX3U_LIST_LIMIT (1024) when it was
//          full and the record was dropped.
// Errors:  a full list drops the record without notice; a record no frame
//          can carry (more than 127 words, an unknown area) is given up when
//          its turn comes, with the callback, status FX3U_STATUS_GIVEN_UP.
// Threads: any thread, also from the callback; takes the list lock. Needs no
//          ComInfo.
FXDRIVER_EXPORT int AddListWriteVar(const VarInfo *var, int unused);

// AddListOnceReadVar: cuts one host variable (area, start, count in the
// units of ReCreatReadVarList) into read blocks of at most blockSize
// elements, and never more than one request carries, and queues each on
// the one-shot list, skipping a block equal to one already queued and
// stopping when the list holds FX3U_LIST_LIMIT. It REWRITES the caller's
// record: start, count, station (when stationPerVar is 0), reserved12 and
// reserved13 hold the last block afterwards, so pass a fresh record each
// time.
// Returns: the size of the one-shot list (FX3U_LIST_LIMIT when full); 0,
//          queuing nothing, for a negative start, a blockSize below 1 or
//          without ComInfo.
// Errors:  blocks past a full list are dropped without notice; an unknown
//          area is queued and given up at its turn, with the callback.
// Threads: any thread, also from the callback; takes the list lock.
// Callback: later, from the exchange loop: once for the variable, when its
//          last block has ended (FX3U_STATUS_GIVEN_UP if any was given up).
FXDRIVER_EXPORT int AddListOnceReadVar(VarInfo *var);

// ReCreatReadVarList: replaces the cyclic read list by the host's
// variables, clipped to their areas and merged into as few block reads as
// blockSize (and what one request carries) allows: grouped by area, sorted
// by address. `items` is copied and left as it was (checklist 9). A
// non-empty list restarts the pass (cycleDone 0, the count at 0); an empty
// one only empties the cyclic list, and cycleDone stays as it was.
// Returns: the number of blocks; 0 for an empty list, only unknown areas or
//          a blockSize below 1 (the cyclic list is then empty), and 0 with
//          nothing changed without ComInfo.
// Errors:  variables of unknown areas are left out; the parts of a variable
//          outside its area are cut off.
// Threads: any thread, also from the callback, while the exchange loop
//          runs; holds the list lock throughout.
FXDRIVER_EXPORT int ReCreatReadVarList(QList<ReadVarItem> &items);

// ---- Exchange loop: one thread, never both at once -------------------------

// ComCommunication: the request in flight (again, after a failed reply, or
// the second frame of a split read), else the next one: up to five writes,
// then up to five one-shot reads, then one cyclic read. The record is the
// driver's, unchanged until the next ComCommunication call, so that it can
// still be read after the DataCom call that answers it. Building a write
// shows its value in the local image (D_bit: with its ACK).
// Returns: the request; null when there is nothing to send now (then
//          cycleDone is set to 1, even with writes queued: checklist 6), when a record no frame can be
//          built for was met (given up: a write or one-shot record with the
//          callback; a cyclic one goes to the end of its list), and without
//          ComInfo.
// Errors:  a record of an unknown area or too large for a frame is given up
//          as above; nothing is reported otherwise.
// Threads: the exchange thread only, never alongside DataCom; takes the
//          list lock and, inside it, the image lock while it builds.
// Callback: for a write or one-shot record given up here, after the locks
//          are released, status FX3U_STATUS_GIVEN_UP.
FXDRIVER_EXPORT FrameInfo *ComCommunication();

// DataCom: the reply to the request ComCommunication returned, empty (or
// null) when nothing came. A good data frame is decoded into the local
// image. A failed reply counts in ComInfo.failCount; the request goes out
// again until failCount exceeds retryLimit, then it is given up with all
// its frames. Counts the pass (see cycleDone). Does not change *reply.
// Returns: FX3U_RESULT_GOOD (1) for a good data frame or an ACK;
//          FX3U_RESULT_RETRY (0) for a failed reply within the retry budget,
//          and when no request is in flight or without ComInfo; once given
//          up, Fx3uGiveUpCode of FX3U_RESULT_BAD_REPLY (right length, not a
//          good frame or ACK), FX3U_RESULT_NO_REPLY (empty) or
//          FX3U_RESULT_WRONG_LENGTH (any other length, a NAK to a read too)
//          with the variable's hostCode.
// Errors:  a bad reply is a result, never an error; a reply longer than
//          replyLength is a wrong length, as a shorter one is.
// Threads: the exchange thread only, never alongside ComCommunication;
//          takes the list lock, and the image lock to decode.
// Callback: when a write or one-shot variable has ended (finished, or given
//          up), after the locks are released (see THE CALLBACK).
FXDRIVER_EXPORT int DataCom(QByteArray *reply);

// ---- Values ----------------------------------------------------------------

// SetRegisterData: writes `count` elements from address number `address`,
// `values` in the value-byte format. In local mode (runMode not
// FX3U_RUN_MODE_CONTROLLER) only the local image changes (X too), and only
// for the elements whose bytes `values` holds: those past its end stay as
// they were. In controller mode, where missing bytes count as 0, the part
// inside the area is queued as write records (one per bit; words in pieces
// of blockSize, 127 at most) until the write list is full. The image takes the value when ComCommunication
// builds the write's request (D_bit: with its ACK), or at once while the
// link is down (after a give-up, until the next good reply). `station` is
// used only when stationPerVar is non-zero.
// Returns: 1 in local mode; in controller mode the size of the write list
//          after the last record, FX3U_LIST_LIMIT (1024) when it was or
//          became full, or 0 when nothing was queued (area X or unknown,
//          count below 1, wholly outside the area, a word area with
//          blockSize below 1); 0 without ComInfo.
// Errors:  records past a full write list are dropped without notice.
// Threads: any thread, also from the callback; takes the list lock once for
//          all its records, so the records of one call are never interleaved
//          with another's, and the image lock inside it when the link is
//          down. Records it queues report to the callback with hostCode 0
//          and hostId 0.
FXDRIVER_EXPORT int SetRegisterData(const QString &area, int address, int station,
                                    const QByteArray &values, int count);

// GetRegisterData: copies `count` elements from address number `address`
// out of the local image into `values` from index 0 (it grows as needed;
// bytes past the copied ones stay). Never communicates; `station` is
// ignored. A value never read reads as 0 (checklist 10).
// Returns: 1.
// Errors:  elements outside the area, an unknown area, a negative address or
//          a count below 1 copy nothing.
// Threads: any thread, also from the callback; holds the image lock for the
//          whole copy, so it never sees a reply half decoded. Needs no
//          ComInfo.
FXDRIVER_EXPORT int GetRegisterData(const QString &area, int address, int station,
                                    QByteArray &values, int count);

// ---- Address texts of the configuration editor -----------------------------

// AddrStringToInt: the address number of `address` (the text without the
// area name) in `area`.
// Returns: the number; negative when it is not a number of the area's
//          syntax or lies below the area (X 8: -1, SM 7999: -1). No upper
//          bound is checked: use CheckAddrCorrect to validate.
// Errors:  an unknown area reads the text as decimal.
// Threads: any thread; no lock, no driver state, no ComInfo.
FXDRIVER_EXPORT int AddrStringToInt(QString area, QString address);

// CheckAddrCorrect: validates `address` in `area` for an editor that
// expects `kind` (FX3U_ADDRESS_BIT or FX3U_ADDRESS_WORD): the address and
// the `length` - 1 address numbers after it (1 for a single address) must lie
// inside the area. Stores the address number in *value (if not null) once
// the text is converted, also when out of range; a kind, empty or space
// failure leaves *value alone.
// Returns: an empty string when valid, else a message in `language`: kind
//          mismatch, empty text, a space, out of range (the area's address
//          format), or no such area; with any other language code always
//          an empty string.
// Errors:  every bad input is a message, as above.
// Threads: any thread; no lock, no driver state, no ComInfo.
FXDRIVER_EXPORT QString CheckAddrCorrect(QString area, QString address, int *value,
                                         int length, int language, int kind);

// AddrMutilCopy: `count` copies of an address, each `step` further than the
// last (the first one step after `start`; numbers as written, so SM and SD
// count from 8000, 32CV from 200, D_bit register * 16 + bit). Replaces
// `texts` and `numbers` with the copies, at most as many as the area has
// addresses. Copies past the area's end get its last address as text and
// its size as number.
// Returns: empty; a question whether to go on (in `language`) when copies
//          ran past the area's end.
// Errors:  an unknown area gives no copies and an empty string.
// Threads: any thread; no lock, no driver state, no ComInfo.
FXDRIVER_EXPORT QString AddrMutilCopy(QString area, int start, int count, int step,
                                      QList<QString> &texts, QVector<int> &numbers,
                                      int language);

}  // extern "C"

// ---- Header-only helpers ---------------------------------------------------
// Inline, with no export: what they compute is fixed by the records, the
// result codes and the controller's frame format, so fxhost, the example and
// any runtime name results, time replies, and build and split frames the
// same way.

// The give-up code of a base for a variable's hostCode.
constexpr int Fx3uGiveUpCode(int base, int hostCode)
{
    return hostCode >= 0 && hostCode <= FX3U_HOST_CODE_MAX ? base + hostCode : base;
}

// The base of a give-up code (FX3U_RESULT_BAD_REPLY, _NO_REPLY or
// _WRONG_LENGTH), or 0 when `code` is none.
constexpr int Fx3uGiveUpBase(int code)
{
    return code >= FX3U_RESULT_BAD_REPLY && code <= FX3U_RESULT_BAD_REPLY + FX3U_HOST_CODE_MAX
               ? FX3U_RESULT_BAD_REPLY
           : code >= FX3U_RESULT_NO_REPLY && code <= FX3U_RESULT_NO_REPLY + FX3U_HOST_CODE_MAX
               ? FX3U_RESULT_NO_REPLY
           : code >= FX3U_RESULT_WRONG_LENGTH
                   && code <= FX3U_RESULT_WRONG_LENGTH + FX3U_HOST_CODE_MAX
               ? FX3U_RESULT_WRONG_LENGTH
               : 0;
}

// The name of a DataCom result as a static string: "FX3U_RESULT_GOOD", and
// for a give-up code its base's ("FX3U_RESULT_NO_REPLY" for 41..52); null
// for a value that is no result code.
constexpr const char *Fx3uResultName(int code)
{
    return code == FX3U_RESULT_RETRY                         ? "FX3U_RESULT_RETRY"
           : code == FX3U_RESULT_GOOD                        ? "FX3U_RESULT_GOOD"
           : Fx3uGiveUpBase(code) == FX3U_RESULT_BAD_REPLY    ? "FX3U_RESULT_BAD_REPLY"
           : Fx3uGiveUpBase(code) == FX3U_RESULT_NO_REPLY     ? "FX3U_RESULT_NO_REPLY"
           : Fx3uGiveUpBase(code) == FX3U_RESULT_WRONG_LENGTH ? "FX3U_RESULT_WRONG_LENGTH"
                                                              : nullptr;
}

// Checklist 2. The controller's longest answer time when the host knows none.
constexpr int FX3U_DEFAULT_ANSWER_MS = 200;

// One character's time in whole microseconds, rounded up, at `baud` with
// `bitsPerChar` bits a character (start, data, parity and stop bits: 10 for
// 7E1); 0 for a rate below 1.
constexpr int Fx3uCharUs(int baud, int bitsPerChar)
{
    return baud > 0 ? int((1000000LL * bitsPerChar + baud - 1) / baud) : 0;
}

// The reply time-out of a request in ms: its request and reply characters
// at `charUs`, half as much again, rounded up, plus `answerMs`.
constexpr int Fx3uReplyTimeoutMs(int requestLength, int replyLength, int charUs, int answerMs)
{
    return int((3LL * (requestLength + replyLength) * charUs + 1999) / 2000) + answerMs;
}


// A read request of `byteCount` bytes (1..255; only the low 8 bits are sent) from `byteAddress` of the read
// space (D0 is 0x4000, each D register 2 bytes): FX3U_READ_FRAME_LENGTH bytes
// into `out`. Its good reply is Fx3uReadReplyLength(byteCount) bytes long.
constexpr int FX3U_READ_FRAME_LENGTH = 13;
constexpr int FX3U_D0_READ_ADDRESS = 0x4000;
constexpr int Fx3uReadReplyLength(int byteCount) { return 4 + 2 * byteCount; }

inline void Fx3uReadFrame(char out[FX3U_READ_FRAME_LENGTH], int byteAddress, int byteCount)
{
    const char digits[] = "0123456789ABCDEF";
    const int fields[3] = {(byteAddress >> 8) & 0xFF, byteAddress & 0xFF, byteCount & 0xFF};
    int at = 0;
    out[at++] = FX3U_STX;
    out[at++] = 'E';
    out[at++] = '0';
    out[at++] = '0';
    for (int field : fields) {
        out[at++] = digits[field >> 4];
        out[at++] = digits[field & 0xF];
    }
    out[at++] = FX3U_ETX;
    unsigned sum = 0;
    for (int i = 1; i < at; ++i)
        sum += static_cast<unsigned char>(out[i]);
    out[at++] = digits[(sum >> 4) & 0xF];
    out[at] = digits[sum & 0xF];
}

// What received bytes begin with. Hex digits are upper case; a data frame
// holds at most 510 of them (255 bytes).
constexpr int FX3U_PIECE_INCOMPLETE = 0;  // may still become a frame: wait for more bytes
constexpr int FX3U_PIECE_ACK = 1;         // a lone ACK
constexpr int FX3U_PIECE_NAK = 2;         // a lone NAK
constexpr int FX3U_PIECE_FRAME = 3;       // STX, hex digits, ETX, two sum digits that match
constexpr int FX3U_PIECE_GARBAGE = 4;     // anything else, up to the next STX, ACK or NAK

struct Fx3uPiece {
    int kind;
    int length;  // bytes of `bytes` the piece takes (all of them when incomplete)
};

inline bool Fx3uIsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

inline int Fx3uHexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// Splits what arrived into frames: call it again on what follows each piece.
// A host takes a reply only when it is one FX3U_PIECE_FRAME (or ACK, NAK)
// that accounts for its request (checklist 4), never the first replyLength
// bytes: those can join the ends of stale frames into one that passes.
inline Fx3uPiece Fx3uNextPiece(const char *bytes, int size)
{
    auto starts = [](char c) { return c == FX3U_STX || c == FX3U_ACK || c == FX3U_NAK; };
    auto garbageFrom = [&](int from) {
        int end = from;
        while (end < size && !starts(bytes[end]))
            ++end;
        return Fx3uPiece {FX3U_PIECE_GARBAGE, end};
    };
    if (size <= 0)
        return {FX3U_PIECE_INCOMPLETE, 0};
    if (bytes[0] == FX3U_ACK)
        return {FX3U_PIECE_ACK, 1};
    if (bytes[0] == FX3U_NAK)
        return {FX3U_PIECE_NAK, 1};
    if (bytes[0] != FX3U_STX)
        return garbageFrom(1);
    constexpr int kMostDigits = 510;
    unsigned sum = 0;
    for (int i = 1; i < size; ++i) {
        const char c = bytes[i];
        if (c == FX3U_ETX) {
            sum += static_cast<unsigned char>(c);
            // A piece that starts where a sum digit belongs cuts this one short.
            for (int d = i + 1; d < i + 3 && d < size; ++d) {
                if (starts(bytes[d]))
                    return {FX3U_PIECE_GARBAGE, d};
            }
            if (size < i + 3)
                return {FX3U_PIECE_INCOMPLETE, size};
            const char high = bytes[i + 1], low = bytes[i + 2];
            const bool good = Fx3uIsHexDigit(high) && Fx3uIsHexDigit(low)
                              && unsigned(Fx3uHexValue(high) * 16 + Fx3uHexValue(low)) == (sum & 0xFF);
            return {good ? FX3U_PIECE_FRAME : FX3U_PIECE_GARBAGE, i + 3};
        }
        if (!Fx3uIsHexDigit(c) || i > kMostDigits)
            return starts(c) ? Fx3uPiece {FX3U_PIECE_GARBAGE, i} : garbageFrom(i);
        sum += static_cast<unsigned char>(c);
    }
    return {FX3U_PIECE_INCOMPLETE, size};
}

#if defined(__clang__)
#  pragma clang diagnostic pop
#endif

// ---- Layout of the records, checked where it is fixed ----------------------

#if QT_VERSION_MAJOR == 5 && (defined(__i386__) || defined(_M_IX86))
// The layout of the 32-bit runtimes that load the driver, byte for byte.
static_assert(sizeof(void *) == 4, "i386 build");
static_assert(offsetof(ComInfo, blockSize) == 16, "ComInfo layout");
static_assert(offsetof(ComInfo, defaultStation) == 24, "ComInfo layout");
static_assert(offsetof(ComInfo, retryLimit) == 28, "ComInfo layout");
static_assert(offsetof(ComInfo, failCount) == 32, "ComInfo layout");
static_assert(offsetof(ComInfo, stationPerVar) == 36, "ComInfo layout");
static_assert(offsetof(ComInfo, hostWord40) == 40, "ComInfo layout");
static_assert(offsetof(ComInfo, framesPerExchange) == 44, "ComInfo layout");
static_assert(offsetof(ComInfo, framesDone) == 48, "ComInfo layout");
static_assert(offsetof(ComInfo, hostWord52) == 52, "ComInfo layout");
static_assert(offsetof(ComInfo, hostParamA) == 56, "ComInfo layout");
static_assert(offsetof(ComInfo, hostParamB) == 60, "ComInfo layout");
static_assert(offsetof(ComInfo, runMode) == 64, "ComInfo layout");
static_assert(offsetof(ComInfo, cycleDone) == 68, "ComInfo layout");
static_assert(offsetof(ComInfo, hostTag) == 72, "ComInfo layout");
static_assert(sizeof(ComInfo) == 76, "ComInfo layout");

static_assert(sizeof(QString) == 4 && sizeof(QByteArray) == 4, "Qt members are one word");
static_assert(offsetof(VarInfo, hostCode) == 0, "VarInfo layout");
static_assert(offsetof(VarInfo, hostId) == 4, "VarInfo layout");
static_assert(offsetof(VarInfo, opKind) == 8, "VarInfo layout");
static_assert(offsetof(VarInfo, hostParamA) == 12, "VarInfo layout");
static_assert(offsetof(VarInfo, hostParamB) == 16, "VarInfo layout");
static_assert(offsetof(VarInfo, reserved5) == 20, "VarInfo layout");
static_assert(offsetof(VarInfo, area) == 24, "VarInfo layout");
static_assert(offsetof(VarInfo, addrText) == 28, "VarInfo layout");
static_assert(offsetof(VarInfo, reserved8) == 32, "VarInfo layout");
static_assert(offsetof(VarInfo, start) == 36, "VarInfo layout");
static_assert(offsetof(VarInfo, station) == 40, "VarInfo layout");
static_assert(offsetof(VarInfo, count) == 44, "VarInfo layout");
static_assert(offsetof(VarInfo, reserved12) == 48, "VarInfo layout");
static_assert(offsetof(VarInfo, reserved13) == 52, "VarInfo layout");
static_assert(offsetof(VarInfo, data) == 56, "VarInfo layout");
static_assert(sizeof(VarInfo) == 60, "VarInfo layout");

static_assert(offsetof(ReadVarItem, hostText0) == 0, "ReadVarItem layout");
static_assert(offsetof(ReadVarItem, hostBytes) == 4, "ReadVarItem layout");
static_assert(offsetof(ReadVarItem, hostText8) == 8, "ReadVarItem layout");
static_assert(offsetof(ReadVarItem, addrText) == 12, "ReadVarItem layout");
static_assert(offsetof(ReadVarItem, area) == 16, "ReadVarItem layout");
static_assert(offsetof(ReadVarItem, count) == 20, "ReadVarItem layout");
static_assert(offsetof(ReadVarItem, hostValue) == 24, "ReadVarItem layout");
static_assert(offsetof(ReadVarItem, start) == 28, "ReadVarItem layout");
static_assert(sizeof(ReadVarItem) == 32, "ReadVarItem layout");

static_assert(offsetof(FrameInfo, request) == 0, "FrameInfo layout");
static_assert(offsetof(FrameInfo, requestLength) == 4, "FrameInfo layout");
static_assert(offsetof(FrameInfo, replyLength) == 8, "FrameInfo layout");
static_assert(offsetof(FrameInfo, dataOffset) == 12, "FrameInfo layout");
static_assert(offsetof(FrameInfo, dataChars) == 16, "FrameInfo layout");
static_assert(offsetof(FrameInfo, item) == 20, "FrameInfo layout");
static_assert(offsetof(FrameInfo, item) + offsetof(VarInfo, hostCode) == 20, "FrameInfo layout");
static_assert(offsetof(FrameInfo, item) + offsetof(VarInfo, opKind) == 28, "FrameInfo layout");
static_assert(offsetof(FrameInfo, item) + offsetof(VarInfo, area) == 44, "FrameInfo layout");
static_assert(offsetof(FrameInfo, item) + offsetof(VarInfo, addrText) == 48, "FrameInfo layout");
static_assert(offsetof(FrameInfo, item) + offsetof(VarInfo, start) == 56, "FrameInfo layout");
static_assert(offsetof(FrameInfo, item) + offsetof(VarInfo, count) == 64, "FrameInfo layout");
static_assert(offsetof(FrameInfo, item) + offsetof(VarInfo, data) == 76, "FrameInfo layout");
static_assert(offsetof(FrameInfo, reserved) == 80, "FrameInfo layout");
static_assert(sizeof(FrameInfo) == 92, "FrameInfo layout");
#endif

#if QT_VERSION_MAJOR == 6
// Qt 6 objects are three words; the records keep their members in order.
#  if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(ComInfo) == 76, "ComInfo layout");
static_assert(sizeof(VarInfo) == 84, "VarInfo layout, Qt 6");
static_assert(sizeof(ReadVarItem) == 64, "ReadVarItem layout, Qt 6");
static_assert(sizeof(FrameInfo) == 124, "FrameInfo layout, Qt 6");
#  elif defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(ComInfo) == 76, "ComInfo layout");
static_assert(sizeof(VarInfo) == 120, "VarInfo layout, Qt 6");
static_assert(sizeof(ReadVarItem) == 120, "ReadVarItem layout, Qt 6");
static_assert(sizeof(FrameInfo) == 176, "FrameInfo layout, Qt 6");
#  endif
#endif

#endif  // FX3U_DRIVER_H
// clang-format on
