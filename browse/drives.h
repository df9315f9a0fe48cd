#pragma once
// The "drives" of a drive box on this system: "/" first, then the mounted
// volumes that hold files, then the home folder.

#include <QStringList>

namespace vl::browse {

QStringList DriveRoots();

// Index of the root in roots that holds folder: the longest one it starts
// with; 0 ("/") when none does.
int DriveIndexOf(const QStringList& roots, const QString& folder);

} // namespace vl::browse
