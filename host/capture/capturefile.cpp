// SPDX-License-Identifier: MIT
#include "host/capture/capturefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fxhost {

std::unique_ptr<CaptureFile> CaptureFile::Create(const QString &path, const QString &port,
                                                 const QString &lineSettings, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("cannot write the capture to %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    std::unique_ptr<CaptureFile> file(new CaptureFile(fd, path));
    if (!file->WriteBlock(SectionHeaderBlock() + InterfaceDescriptionBlock(port, lineSettings))) {
        *error = QStringLiteral("cannot write the capture to %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    return file;
}

CaptureFile::~CaptureFile()
{
    ::close(fd_);
}

void CaptureFile::Packet(qint64 timeUs, Direction direction, const QByteArray &data,
                         const QStringList &comments)
{
    if (failed_)
        return;
    if (WriteBlock(EnhancedPacketBlock(timeUs, direction, data, comments)))
        return;
    failed_ = true;
    if (tell_)
        tell_(QStringLiteral("the capture to %1 stopped: %2")
                  .arg(path_, QString::fromLocal8Bit(std::strerror(errno))));
}

// A regular file takes a block whole or not at all, short of a full disk:
// what a short write left is then cut off again, so the file ends on a block.
bool CaptureFile::WriteBlock(const QByteArray &block)
{
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    qint64 done = 0;
    // A short write says no reason: writing the rest makes the kernel say
    // it (a full disk, a file too large, a quota).
    while (done < block.size()) {
        errno = 0;
        const ssize_t n = ::write(fd_, block.constData() + done, size_t(block.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    if (done == block.size())
        return true;
    const int e = errno != 0 ? errno : ENOSPC;
    if (done > 0 && at >= 0 && ::ftruncate(fd_, at) == 0)
        ::lseek(fd_, at, SEEK_SET);
    errno = e;
    return false;
}

}  // namespace fxhost
