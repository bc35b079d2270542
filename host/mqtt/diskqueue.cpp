// SPDX-License-Identifier: MIT
#include "host/mqtt/diskqueue.h"

#include <QDataStream>
#include <QDir>
#include <QSaveFile>

namespace fxhost {
namespace {

// A record: its length (4 bytes, big-endian), the retain flag (1 byte), the
// topic's length (2 bytes), the topic and the payload.
constexpr qint64 kHeaderBytes = 7;
constexpr int kNoteEvery = 100;
const char kPlaceFile[] = "place";
const char kSuffix[] = ".seg";

// The whole record, header included: a topic of 3 bytes with a payload of 5 makes 7 + 3 + 5 = 15,
// which is also the length Record writes.
qint64 RecordBytes(const MqttMessage &m)
{
    return kHeaderBytes + m.topic.size() + m.payload.size();
}

QByteArray Record(const MqttMessage &m)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // QDataStream is big-endian by default. ReadRecord takes the fields in this order and these
    // widths, so both must change together, and segments left by an earlier run would then no
    // longer read.
    s << quint32(RecordBytes(m)) << quint8(m.retain ? 1 : 0) << quint16(m.topic.size());
    out += m.topic + m.payload;
    return out;
}

// One record at the file's position; false at the end or at a torn tail.
bool ReadRecord(QFile &f, MqttMessage *m, qint64 *size)
{
    const QByteArray header = f.read(kHeaderBytes);
    if (header.size() != kHeaderBytes)
        return false;
    QDataStream s(header);
    quint32 length = 0;
    quint8 retain = 0;
    quint16 topicLength = 0;
    s >> length >> retain >> topicLength;
    // The length includes the header, so anything below 7 plus the topic is no record, and a
    // smaller value would spoil the subtraction below.
    if (length < kHeaderBytes + topicLength)
        return false;
    const QByteArray body = f.read(length - kHeaderBytes);
    if (body.size() != qint64(length - kHeaderBytes))
        return false;
    m->retain = retain != 0;
    m->topic = body.left(topicLength);
    m->payload = body.mid(topicLength);
    *size = length;
    return true;
}

}  // namespace

QString DiskQueue::PathOf(qint64 number) const
{
    // Padded to ten digits (12 gives 0000000012.seg), so that Open's sort by name is also the
    // order by number.
    return QStringLiteral("%1/%2%3").arg(dir_).arg(number, 10, 10, QLatin1Char('0')).arg(kSuffix);
}

// Adds up the whole records from `from` on, so bytes and messages stand for what is still unsent.
// A record cut short at the end is not counted.
bool DiskQueue::Scan(Segment *s, qint64 from) const
{
    QFile f(PathOf(s->number));
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return false;
    MqttMessage m;
    qint64 size = 0;
    while (ReadRecord(f, &m, &size)) {
        s->bytes += size;
        ++s->messages;
    }
    return true;
}

// Without a place file of two fields the segment stays -1, below the numbers Append gives out, so
// Open keeps every segment and reads each from its start.
void DiskQueue::ReadPlace(qint64 *segment, qint64 *offset) const
{
    QFile f(QStringLiteral("%1/%2").arg(dir_, QLatin1String(kPlaceFile)));
    *segment = -1;
    *offset = 0;
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    if (parts.size() == 2) {
        *segment = parts[0].toLongLong();
        *offset = parts[1].toLongLong();
    }
}

void DiskQueue::NotePlace()
{
    sincePlaceNoted_ = 0;
    // QSaveFile replaces the old file only on commit, so a crash in between leaves the former
    // place whole. An older place costs repeats, not messages.
    QSaveFile f(QStringLiteral("%1/%2").arg(dir_, QLatin1String(kPlaceFile)));
    if (!f.open(QIODevice::WriteOnly))
        return;
    const qint64 segment = segments_.empty() ? -1 : segments_.front().number;
    f.write(QByteArray::number(segment) + ' ' + QByteArray::number(readOffset_) + '\n');
    f.commit();
}

bool DiskQueue::Open(const QString &dir, qint64 maxBytes, QString *error)
{
    dir_ = dir;
    maxBytes_ = maxBytes;
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("--mqtt-queue %1: the directory cannot be made").arg(dir);
        return false;
    }
    qint64 placeSegment = -1, placeOffset = 0;
    ReadPlace(&placeSegment, &placeOffset);
    const QStringList names = QDir(dir).entryList({QStringLiteral("*") + QLatin1String(kSuffix)},
                                                  QDir::Files, QDir::Name);
    for (const QString &name : names) {
        Segment s;
        s.number = name.chopped(int(qstrlen(kSuffix))).toLongLong();
        if (s.number < placeSegment) {
            QFile::remove(PathOf(s.number));  // sent before
            continue;
        }
        // With a place of "3 450", segments 1 and 2 are removed, 3 is taken up from byte 450 and 4
        // from its start.
        const qint64 from = s.number == placeSegment ? placeOffset : 0;
        if (!Scan(&s, from)) {
            *error = QStringLiteral("--mqtt-queue %1: %2 cannot be read").arg(dir, name);
            return false;
        }
        if (segments_.empty())
            readOffset_ = from;
        segments_.push_back(s);
        count_ += s.messages;
        bytes_ += s.bytes;
    }
    return true;
}

bool DiskQueue::Append(const MqttMessage &m)
{
    const qint64 size = RecordBytes(m);
    // writing_ is null after Open, so each run begins a segment of its own and never appends
    // behind a tail the last run may have torn.
    if (segments_.empty() || !writing_ || segments_.back().bytes + size > kSegmentBytes) {
        Segment s;
        s.number = segments_.empty() ? 0 : segments_.back().number + 1;
        auto f = std::make_unique<QFile>(PathOf(s.number));
        if (!f->open(QIODevice::WriteOnly | QIODevice::Append)) {
            ++dropped_;
            return false;
        }
        s.bytes = f->size();
        writing_ = std::move(f);
        if (segments_.empty() || segments_.back().number != s.number)
            segments_.push_back(s);
    }
    // The flush matters because reading_ is a separate handle, possibly on this same file, and
    // would not see bytes still in this one's buffer.
    if (writing_->write(Record(m)) != size || !writing_->flush()) {
        ++dropped_;
        return false;
    }
    segments_.back().bytes += size;
    ++segments_.back().messages;
    ++count_;
    bytes_ += size;
    // Room is made by whole segments, and the last one stays even when it alone is over the limit,
    // since it is the one being written.
    while (bytes_ > maxBytes_ && segments_.size() > 1)
        DropOldest();
    return true;
}

void DiskQueue::DropOldest()
{
    const Segment s = segments_.front();
    dropped_ += s.messages;
    count_ -= s.messages;
    bytes_ -= s.bytes;
    segments_.pop_front();
    reading_.reset();
    readOffset_ = 0;
    // Forgets the message Front read, so that a late PopFront does not take its size off the next
    // segment.
    frontSize_ = 0;
    QFile::remove(PathOf(s.number));
    NotePlace();
}

bool DiskQueue::OpenForReading()
{
    if (reading_)
        return true;
    reading_ = std::make_unique<QFile>(PathOf(segments_.front().number));
    if (!reading_->open(QIODevice::ReadOnly) || !reading_->seek(readOffset_)) {
        reading_.reset();
        return false;
    }
    return true;
}

bool DiskQueue::Front(MqttMessage *m)
{
    while (!segments_.empty()) {
        if (segments_.front().messages == 0) {
            // Used up; the segment appended to stays.
            if (segments_.size() == 1)
                return false;
            // The file goes before the place is noted. After a crash between the two, the place
            // names a missing segment, and Open reads the later ones from 0, as it should.
            const qint64 number = segments_.front().number;
            segments_.pop_front();
            reading_.reset();
            readOffset_ = 0;
            QFile::remove(PathOf(number));
            NotePlace();
            continue;
        }
        if (!OpenForReading())
            return false;
        // The last read moved the position past its record. Going back lets Front give the same
        // message again until PopFront is called.
        reading_->seek(readOffset_);
        qint64 size = 0;
        if (!ReadRecord(*reading_, m, &size))
            return false;
        frontSize_ = size;
        return true;
    }
    return false;
}

void DiskQueue::PopFront()
{
    // Needs a Front that succeeded since the last pop; a second call in a row does nothing.
    if (frontSize_ == 0 || segments_.empty())
        return;
    readOffset_ += frontSize_;
    segments_.front().bytes -= frontSize_;
    --segments_.front().messages;
    bytes_ -= frontSize_;
    --count_;
    frontSize_ = 0;
    // Up to 99 pops may be unnoted at a crash, and those messages are sent again. An emptied queue
    // is noted at once, so a restart then repeats nothing.
    if (++sincePlaceNoted_ >= kNoteEvery || count_ == 0)
        NotePlace();
}

}  // namespace fxhost
