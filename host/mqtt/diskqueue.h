// SPDX-License-Identifier: MIT
// --mqtt-queue DIR: what waits for the broker, kept on disk in order, so
// that a long outage holds neither memory nor the changes made in it, and a
// restart of fxhost sends what the last run could not. Segment files of at
// most 1 MB, named by number; the oldest is read from, the newest appended
// to. Bounded in bytes: when full, the oldest segment goes, its messages
// counted. The place reached in the oldest segment is noted every so many
// messages, so that a crash repeats a few (QoS 1 allows that) and loses none.
// Only the gateway's sender thread uses it.
#ifndef FXHOST_DISKQUEUE_H
#define FXHOST_DISKQUEUE_H

#include "host/mqtt/encoding.h"

#include <QFile>
#include <QString>
#include <atomic>

#include <deque>
#include <memory>

namespace fxhost {

class DiskQueue {
public:
    static constexpr qint64 kSegmentBytes = 1024 * 1024;

    // Takes up what a run before left in `dir`; false with why when the
    // directory cannot be made or read.
    bool Open(const QString &dir, qint64 maxBytes, QString *error);

    QString Directory() const { return dir_; }
    bool Empty() const { return count_ == 0; }
    qint64 Count() const { return count_; }
    qint64 Bytes() const { return bytes_; }
    qint64 Dropped() const { return dropped_.load(); }

    // False when the disk refused it (full, say): the message is lost, counted.
    bool Append(const MqttMessage &m);
    // The oldest message; false when none.
    bool Front(MqttMessage *m);
    // It was sent.
    void PopFront();

private:
    struct Segment {
        qint64 number = 0;
        qint64 bytes = 0;
        qint64 messages = 0;
    };
    QString PathOf(qint64 number) const;
    bool Scan(Segment *s, qint64 from) const;
    bool OpenForReading();
    void DropOldest();
    void NotePlace();
    void ReadPlace(qint64 *segment, qint64 *offset) const;

    QString dir_;
    qint64 maxBytes_ = 0;
    std::deque<Segment> segments_;  // oldest first
    std::unique_ptr<QFile> writing_;
    std::unique_ptr<QFile> reading_;
    qint64 readOffset_ = 0;  // in the oldest segment
    qint64 frontSize_ = 0;  // of the message Front read; 0: none read
    qint64 count_ = 0;
    qint64 bytes_ = 0;
    std::atomic<qint64> dropped_ {0};  // read from any thread
    int sincePlaceNoted_ = 0;
};

}  // namespace fxhost

#endif
