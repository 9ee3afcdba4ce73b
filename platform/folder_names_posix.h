// The POSIX side of FolderNameMemo (platform.h), for the lookups of platform_posix.cpp. Internal to
// the platform layer.
#ifndef PRICEEXPORT_PLATFORM_FOLDER_NAMES_POSIX_H_
#define PRICEEXPORT_PLATFORM_FOLDER_NAMES_POSIX_H_

#include <string>

#include "platform/platform.h"

namespace platform {

// True when the folder sPrefix ("" for the current folder, else ending in "/") surely holds no
// entry whose name equals sName without regard to ASCII letter case. False when it may hold one,
// and whenever no memo can tell (memo null, another kind of file system, a folder too large): the
// caller then reads the folder. Throws only std::bad_alloc.
bool FolderSurelyLacks(FolderNameMemo* memo, const std::string& sPrefix, const std::string& sName);

}  // namespace platform

#endif  // PRICEEXPORT_PLATFORM_FOLDER_NAMES_POSIX_H_
