// The file a row names, found on the host. A script saved on DOS holds DOS paths
// (C:\SHOW\GONG.VOC, GONG.VOC, ..\SND\A.VOC, c:gong.voc); they are looked up the way
// DOSBox's mount shows a host folder as a drive: the drive letter picks the folder,
// backslashes separate folders, and each name matches regardless of case. A host path
// (beginning with / or holding a / without a drive or a backslash) is taken as it is.
#pragma once
#include <string>

constexpr int DriveCount = 26;  // A to Z

struct DriveMounts {
  // The host folder each drive letter is mounted on, A first; empty for a drive that is
  // not mounted, which then leads to `base`.
  std::string folders[DriveCount];
  // Where names without a drive start, and the root of every drive not mounted; empty
  // for the current directory. When a mounted folder holds it, that drive is the
  // current one and `base` its current directory.
  std::string base;
};

enum class RowFileLookup {
  Found,      // `path` is the host path to open
  NotFound,   // no such file; `path` is how far the lookup got, the rest as written
  Ambiguous,  // a DOSBox short name (WELCOM~1.VOC) that more than one file may have; `path` as for NotFound
  AboveRoot,  // ".." climbs above the root of its drive; `path` is that root
};

// Whether `name` is a DOS path (a drive letter, a backslash or a bare name) rather than
// a host path.
bool isDosPath(const char* name);

// Finds the host file for the name a row holds. A DOS path is walked name by name from
// its drive's folder: a name that exists as written is taken, else the entries that
// match it without regard to case (ASCII letters); of several, the first in byte order,
// so GONG.VOC before Gong.voc before gong.voc; else, for a short name DOSBox made up for
// a long one (WELCOM~1.VOC for welcome_sound.voc), the one entry it can stand for.
// ".." goes up one name and may not leave the drive's folder. A host path is `name` itself when it is absolute or exists from
// the current directory, else `base` joined with it when that exists there.
RowFileLookup findRowFile(const char* name, const DriveMounts& mounts, std::string& path);
