// Host interface of the Mitsubishi FX3U/FX3G programming-port driver.
//
// This header is the whole contract between an operator-panel runtime and the
// driver library: the records that cross the boundary, the completion
// callback, and the fourteen C-linkage exports. A host includes it alone.
//
// The records have fixed layouts of little-endian 32-bit words, fixed by the
// 32-bit runtimes that load the driver; their Qt members are the Qt objects
// themselves, so host and driver must be built against the same QtCore.
#ifndef FX3U_DRIVER_H
#define FX3U_DRIVER_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#  if defined(FXDRIVER_BUILDING)
#    define FXDRIVER_EXPORT __declspec(dllexport)
#  else
#    define FXDRIVER_EXPORT __declspec(dllimport)
#  endif
#else
#  define FXDRIVER_EXPORT __attribute__((visibility("default")))
#endif

// The host's communication settings, used in place by the driver. The host
// allocates it (76 bytes or more) and keeps it valid while the library is
// loaded. The hostWord* members are the host's own; the driver never touches
// them, except the two that SetComInfo clears.
struct ComInfo {
    int32_t hostWord0;
    int32_t hostWord4;
    int32_t hostWord8;
    int32_t hostWord12;
    int32_t blockSize;          // largest element count of one read request
    int32_t hostWord20;
    int32_t defaultStation;     // station written into records the driver fills
    int32_t retryLimit;         // failed replies one request may have
    int32_t failCount;          // failed replies counted by DataCom
    int32_t stationPerVar;      // 0: overwrite station with defaultStation
    int32_t hostWord40;         // cleared by SetComInfo
    int32_t framesPerExchange;  // frames of the current exchange (1 or 2)
    int32_t framesDone;         // frames of the current exchange answered
    int32_t hostWord52;         // cleared by SetComInfo
    int32_t hostParamA;         // copied into records the driver builds
    int32_t hostParamB;         // copied into records the driver builds
    int32_t runMode;            // 2: writes go to the controller; else local only
    int32_t cycleDone;          // 1: a full pass over the read list is done
    int32_t hostTag;            // first argument of every callback
};

// Completion callback: (hostTag, hostCode, hostId, status); status 1 finished,
// 2 given up. Called on the exchange thread from inside DataCom.
typedef void (*CallBackFunc)(int hostTag, int hostCode, int hostId, int status);

// The variable record: the unit of every list, read block and write record.
struct VarInfo {
    int32_t hostCode;    // 0..11, added to give-up result codes
    int32_t hostId;      // host's identity of the variable
    int32_t opKind;      // 0 read block, 1 write record, 2 read that completes a bit write
    int32_t hostParamA;
    int32_t hostParamB;
    int32_t reserved5;
    QString area;        // "X", "Y", "M", "SM", "S", "T", "C", "D", "D_bit", "SD", "R", "TV", "CV", "32CV"
    QString addrText;    // host's text of the address, carried only
    int32_t reserved8;
    int32_t start;       // address number of the first element
    int32_t station;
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

#if defined(__i386__) || defined(_M_IX86)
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

extern "C" {

// Setup. SetComInfo must come before any exchange or list rebuild.
FXDRIVER_EXPORT void SetComInfo(ComInfo *info);
FXDRIVER_EXPORT void FlashLocalRegister(int a, int b, int c);
FXDRIVER_EXPORT void RegistCallBackFuncIntf(CallBackFunc fn, int user);

// Variable lists. Each returns the size of the list it changed.
FXDRIVER_EXPORT int AddListReadVar(const VarInfo *var);
FXDRIVER_EXPORT int AddListWriteVar(const VarInfo *var, int unused);
FXDRIVER_EXPORT int AddListOnceReadVar(VarInfo *var);
FXDRIVER_EXPORT int ReCreatReadVarList(QList<ReadVarItem> &items);

// Exchange loop, on one thread: ComCommunication gives the next request (or
// null), DataCom takes the reply to it and returns a result code.
FXDRIVER_EXPORT FrameInfo *ComCommunication();
FXDRIVER_EXPORT int DataCom(QByteArray *reply);

// Values, in the value-byte format: one byte per bit, two per word low byte
// first, four per 32-bit counter (whose counts are in 16-bit words).
FXDRIVER_EXPORT int SetRegisterData(const QString &area, int address, int station,
                                    const QByteArray &values, int count);
FXDRIVER_EXPORT int GetRegisterData(const QString &area, int address, int station,
                                    QByteArray &values, int count);

// Address texts of the configuration editor. Messages: language 0 Chinese,
// 1 English, other codes no text; an empty result means success.
FXDRIVER_EXPORT int AddrStringToInt(QString area, QString address);
FXDRIVER_EXPORT QString CheckAddrCorrect(QString area, QString address, int *value,
                                         int length, int language, int kind);
FXDRIVER_EXPORT QString AddrMutilCopy(QString area, int start, int count, int step,
                                      QList<QString> &texts, QVector<int> &numbers,
                                      int language);

}  // extern "C"

#endif  // FX3U_DRIVER_H
