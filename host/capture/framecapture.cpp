// SPDX-License-Identifier: MIT
#include "host/capture/framecapture.h"

namespace fxhost {

void FrameCapture::Write(qint64 atUs, Direction direction, const QByteArray &bytes, QString comment)
{
    QStringList comments;
    if (!rateNote_.isEmpty())
        comments << rateNote_;
    comments << remarks_;
    if (!comment.isEmpty())
        comments << comment;
    rateNote_.clear();
    remarks_.clear();
    file_.Packet(atUs + toEpochUs_, direction, bytes, comments);
}

void FrameCapture::Sent(qint64 nowUs, const QByteArray &request)
{
    Write(nowUs, Direction::Outbound, request, QString());
    awaitingReply_ = true;
}

void FrameCapture::Received(qint64, qint64 firstByteUs, const QByteArray &reply, int, int code)
{
    if (!awaitingReply_)
        return;
    awaitingReply_ = false;
    Write(firstByteUs, Direction::Inbound, reply, QStringLiteral("result %1").arg(code));
}

void FrameCapture::Discarded(qint64, qint64 firstByteUs, const QByteArray &late)
{
    Write(firstByteUs, Direction::Inbound, late, QStringLiteral("discarded"));
}

void FrameCapture::Noted(qint64, qint64 firstByteUs, const QByteArray &bytes, const QString &what)
{
    if (!awaitingReply_)
        return;
    awaitingReply_ = false;
    Write(firstByteUs, Direction::Inbound, bytes, what);
}

void FrameCapture::RateChanged(qint64, int baud)
{
    rateNote_ = QStringLiteral("rate %1").arg(baud);
}

void FrameCapture::Remark(qint64, const QString &text)
{
    remarks_ << text;
}

}  // namespace fxhost
