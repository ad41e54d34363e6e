#pragma once

// A small tmpfs for the tests of a full disk, unmounted when it goes. Mounting needs the right
// to (root, as in the CI container): a test skips when isMounted() is false.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>

class SmallFileSystem
{
public:
    // Mounts a tmpfs of size ("64k", "1m") at folder, made if missing.
    SmallFileSystem(const QString &folder, const char *size) : m_at(QFile::encodeName(folder))
    {
        QDir().mkpath(folder);
        const QByteArray options = QByteArray("size=") + size;
        if (::mount("tmpfs", m_at.constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_at.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    // Why it could not be mounted.
    const std::string &error() const { return m_error; }

private:
    QByteArray m_at;
    bool m_mounted = false;
    std::string m_error;
};
