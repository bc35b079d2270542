// SPDX-License-Identifier: MIT
// Where fxhost looks for the driver: its soname beside itself (the build
// tree), else the soname alone, for the system loader (installed, where the
// runtime package has only the soname).
#include "fx3u_version.h"
#include "host/driver/driverlib.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using fxhost::DefaultDriverPath;

namespace {

struct LookupCase {
    const char *name;
    std::vector<const char *> files;  // beside a program in bin/
    const char *found;  // relative to the scratch dir; null: the soname alone
};

const LookupCase kLookups[] = {
    {"soname beside the program", {"bin/libfx3u_fx3g.so.1"}, "bin/libfx3u_fx3g.so.1"},
    {"soname in the build root", {"libfx3u_fx3g.so.1"}, "libfx3u_fx3g.so.1"},
    {"soname in ../lib", {"lib/libfx3u_fx3g.so.1"}, "lib/libfx3u_fx3g.so.1"},
    {"the development link is not the driver", {"bin/libfx3u_fx3g.so"}, nullptr},
    {"nothing beside: the loader finds it", {}, nullptr},
};

}  // namespace

TEST(DriverLookup, TheSonameBesideTheProgramElseTheLoader)
{
    ASSERT_EQ(FX3U_VERSION_MAJOR, 1);
    for (const LookupCase &c : kLookups) {
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QDir root(scratch.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("lib")));
        for (const char *file : c.files) {
            QFile f(root.filePath(QString::fromLatin1(file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.name;
        }
        const QString want = c.found ? QDir::cleanPath(
                                 root.absoluteFilePath(QString::fromLatin1(c.found)))
                                     : QStringLiteral("libfx3u_fx3g.so.1");
        EXPECT_EQ(QDir::cleanPath(DefaultDriverPath(root.filePath(QStringLiteral("bin")))), want)
            << c.name;
    }
}
