// The path conversions of the Windows platform layer, at the seam between the program's single-byte
// texts in the system code page and the wide (UTF-16) file functions of Windows. Declared here for
// platform_windows.cpp and for its own unit test (and the Windows test support, which names folders
// the way the program does); nothing else includes it. Windows only. No function throws.
#ifndef PRICEEXPORT_PLATFORM_PLATFORM_WINDOWS_H_
#define PRICEEXPORT_PLATFORM_PLATFORM_WINDOWS_H_

#include <string>

namespace platform {
namespace windows {

// The path the wide file functions are given for `path` (UTF-16): the same path when its full form
// is shorter than the plain form's limit, so the system treats it exactly as the ANSI functions
// did; else its full form (GetFullPathNameW: made absolute against the current folder, "." and ".."
// resolved, "/" turned into "\") behind the \\?\ prefix, or \\?\UNC\ for a \\server\share path,
// which the system takes at any length but no longer normalises. A path already in the \\?\ form is
// kept as written. On success returns true and *system holds that path; on failure (out of memory)
// returns false and *system is empty.
bool SystemFormOf(const std::wstring& path, std::wstring* system) noexcept;

// SystemFormOf of `sPath`, a path in the system code page, read character by character the way the
// ANSI functions read it. On success returns true and *system holds the path to use; on failure
// returns false and *system is empty.
bool ToSystemPath(const std::string& sPath, std::wstring* system) noexcept;

// `text` in the system code page only if every character has its own there (no "?" put in for a
// missing one, no best-fit look-alike such as "A" for a fullwidth "Ａ"). On success returns true
// and *narrow holds the single-byte text; when a character is missing returns false and *narrow is
// empty.
bool SpellInCodePage(const std::wstring& text, std::string* narrow) noexcept;

// Looks up the short form of the existing path `path` (ordinary form, no \\?\ prefix). On success
// returns true and *shortForm holds it in the ordinary form (where a component has no 8.3 name the
// component stays as it is); on failure returns false and *shortForm is empty.
using ShortFormLookup = bool (*)(const std::wstring& path, std::wstring* shortForm);

// The ShortFormLookup of the system (GetShortPathNameW).
bool LookUpShortForm(const std::wstring& path, std::wstring* shortForm) noexcept;

// The program folder `folder` (ordinary form) as a path in the system code page: the folder as it
// is where the code page spells it, else its short form from `lookup`, where the code page spells
// that. On success returns true, *sFolder holds the path and *sProblem is empty. On failure returns
// false, *sFolder is empty and *sProblem holds why, as an English clause for a message ("its path
// holds characters ...").
bool FolderInCodePage(const std::wstring& folder, ShortFormLookup lookup, std::string* sFolder,
                      std::string* sProblem) noexcept;

}  // namespace windows
}  // namespace platform

#endif  // PRICEEXPORT_PLATFORM_PLATFORM_WINDOWS_H_
