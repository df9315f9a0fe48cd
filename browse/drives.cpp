/*
 * Lists the roots a drive box offers and finds which root holds a folder. DriveRoots starts from
 * "/", adds each valid, ready mounted volume whose filesystem type is not in the pseudo set and
 * whose root lies outside /proc, /sys, /dev and /run, then adds the home folder. DriveIndexOf
 * matches a folder by longest prefix.
 */
#include "browse/drives.h"

#include <QDir>
#include <QStorageInfo>

#include <set>

namespace vl::browse {

QStringList DriveRoots()
{
    static const std::set<QByteArray> pseudo{
        "proc",   "sysfs",     "devpts",  "cgroup",      "cgroup2", "mqueue",   "devtmpfs",
        "securityfs", "pstore", "debugfs", "tracefs",    "configfs", "fusectl", "hugetlbfs",
        "bpf",    "binfmt_misc", "autofs", "rpc_pipefs", "nsfs",    "efivarfs", "ramfs"};
    QStringList roots{QStringLiteral("/")};
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady() || pseudo.count(v.fileSystemType()))
            continue;
        const QString root = v.rootPath();
        if (!roots.contains(root) && !root.startsWith(QLatin1String("/proc")) &&
            !root.startsWith(QLatin1String("/sys")) && !root.startsWith(QLatin1String("/dev")) &&
            !root.startsWith(QLatin1String("/run")))
            roots << root;
    }
    const QString home = QDir::homePath();
    if (!roots.contains(home) && QDir(home).exists())
        roots << home;
    return roots;
}

int DriveIndexOf(const QStringList& roots, const QString& folder)
{
    int best = 0;
    for (int i = 0; i < roots.size(); ++i) {
        // With a slash added on both sides, "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab"; with
        // roots "/" and "/mnt/a", "/mnt/a/x" gives index 1.
        const QString root = roots[i].endsWith('/') ? roots[i] : roots[i] + '/';
        if ((folder + '/').startsWith(root) && root.size() > roots[best].size())
            best = i;
    }
    return best;
}

} // namespace vl::browse
