// Attributes on Windows: GetFileAttributesA and SetFileAttributesA, then read back.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "tests/support/Attributes.h"

namespace support {

namespace {

bool AddAttribute(const std::string& path, DWORD attribute) {
  const DWORD before = GetFileAttributesA(path.c_str());
  if (before == INVALID_FILE_ATTRIBUTES) return false;
  // FILE_ATTRIBUTE_NORMAL is valid only alone: it goes when any other attribute is added.
  const DWORD wanted = (before & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | attribute;
  if (!SetFileAttributesA(path.c_str(), wanted)) return false;
  const DWORD after = GetFileAttributesA(path.c_str());
  return after != INVALID_FILE_ATTRIBUTES && (after & attribute) != 0;
}

}  // namespace

bool SetHidden(const std::string& path) {
  return AddAttribute(path, FILE_ATTRIBUTE_HIDDEN);
}

bool SetSystem(const std::string& path) {
  return AddAttribute(path, FILE_ATTRIBUTE_SYSTEM);
}

bool SetReadOnly(const std::string& path) {
  return AddAttribute(path, FILE_ATTRIBUTE_READONLY);
}

}  // namespace support
