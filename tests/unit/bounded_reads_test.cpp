// Reads that must stay bounded whatever a file claims to be: directory files and settings files
// that are links to an endless device (which are not read at all), and a Master whose records go on
// far past the 255th used one. None of them may read more than the length the file had when it was
// opened, and Master no more than it needs.
//
// The memory each read asks for is watched through the global allocation functions of this test
// program: while a read is watched, the largest single request is recorded, and a request above
// kAllocationCap fails with std::bad_alloc, so a reader that follows an endless file ends at once
// (the readers catch the failure) instead of filling the memory of the machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "common/Moddef.h"
#include "platform/platform.h"
#include "run/Modmain.h"
#include "store/Modma.h"
#include "tests/fixture/StoreWriter.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr std::size_t kAllocationCap = std::size_t{64} << 20;
// Far above what any of these reads needs (a block of records, a line buffer, a few entries), far
// below what following an endless file would ask for.
constexpr std::size_t kBoundedRequest = std::size_t{1} << 20;

std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargestRequest{0};

void* Allocate(std::size_t size) {
  if (gWatching.load(std::memory_order_relaxed)) {
    std::size_t seen = gLargestRequest.load(std::memory_order_relaxed);
    while (size > seen && !gLargestRequest.compare_exchange_weak(seen, size)) {
    }
    if (size > kAllocationCap) throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

namespace fs = std::filesystem;

// Watches the allocations of one read for the life of the object.
class AllocationWatch {
 public:
  AllocationWatch() {
    gLargestRequest.store(0);
    gWatching.store(true);
  }
  ~AllocationWatch() { gWatching.store(false); }
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;
  std::size_t LargestRequest() const { return gLargestRequest.load(); }
};

const char* const kEndlessDevice = "/dev/zero";

class BoundedReads : public ::testing::Test {
 protected:
  // The Windows build runs these tests too (under Wine), where neither the device nor sparse files
  // can be counted on.
  void SetUp() override {
    if (platform::PathSeparator() != '/') GTEST_SKIP() << "needs a POSIX system";
  }

  // Makes `name` in the work folder a symbolic link to the endless device; false (the test then
  // skips) when there is no such device or this file system cannot hold the link.
  bool LinkToEndlessDevice(const std::string& name) {
    std::error_code ec;
    if (!fs::exists(kEndlessDevice, ec)) return false;
    fs::create_symlink(kEndlessDevice, work_.Sub(name), ec);
    return !ec;
  }

  void Write(const std::string& name, const fixture::Bytes& bytes) {
    ASSERT_TRUE(fixture::WriteBytesToFile(work_.Sub(name), bytes));
  }

  support::TempFolder work_;
};

fixture::MasterRecord Master(std::uint8_t number, const std::string& name) {
  fixture::MasterRecord r;
  r.fileNumber = number;
  r.name = name;
  r.symbol = name;
  r.firstDate = 1240101;
  r.lastDate = 1241231;
  return r;
}

struct DirectoryRead {
  bool ok = false;
  bool missing = true;
  std::vector<Moddef::SecurityEntry> entries;
  std::size_t largestRequest = 0;
};

DirectoryRead ReadPriceDirectory(const std::string& folder) {
  DirectoryRead r;
  AllocationWatch watch;
  r.ok = Modma::ReadSecurityDirectory(folder, r.entries, r.missing, true);
  r.largestRequest = watch.LargestRequest();
  return r;
}

// A directory file that is a device is never read, however long the reader would wait for a file
// held by another program: the reading fails at once, as for a file that cannot be opened.
TEST_F(BoundedReads, DirectoryFileLinkedToAnEndlessDeviceIsNotRead) {
  struct Case {
    const char* folder;
    const char* device;  // the directory file that is a link to the device
  };
  const Case cases[] = {{"m", "m/Master"}, {"x", "x/XMaster"}, {"i", "i/Midf3000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ASSERT_TRUE(support::MakeFolders(work_.Sub(c.folder)));
    if (!LinkToEndlessDevice(c.device)) GTEST_SKIP() << "no link to " << kEndlessDevice << " here";
    const std::string folder = work_.Sub(c.folder);
    const bool intraday = std::string(c.folder) == "i";
    if (std::string(c.folder) == "x") Write("x/Master", fixture::MasterFile({Master(1, "ALPHA")}));
    DirectoryRead read;
    const auto start = std::chrono::steady_clock::now();
    if (intraday) {
      AllocationWatch watch;
      read.ok = Modma::ReadIntradayDirectory(folder, read.entries, read.missing, true);
      read.largestRequest = watch.LargestRequest();
    } else {
      read = ReadPriceDirectory(folder);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << "the reader waited for the device";
    EXPECT_FALSE(read.ok);
    EXPECT_FALSE(read.missing);
    EXPECT_TRUE(read.entries.empty());
    EXPECT_LT(read.largestRequest, kBoundedRequest);
  }
}

// 255 used records, then unused ones up to 1 GiB (a sparse file) and a last used record whose date
// cannot be converted: Master is read up to its 255th used record and not a block further, neither
// at once nor block by block.
TEST_F(BoundedReads, MasterReadingStopsAtThe255thUsedRecord) {
  std::vector<fixture::MasterRecord> records;
  for (int i = 1; i <= 255; ++i) {
    records.push_back(Master(static_cast<std::uint8_t>(i), "M" + std::to_string(i)));
  }
  const std::string master = work_.Sub("Master");
  Write("Master", fixture::MasterFile(records));
  constexpr std::uintmax_t kRecord = 53;
  const std::uintmax_t length = (std::uintmax_t{1} << 30) / kRecord * kRecord;
  std::error_code ec;
  fs::resize_file(master, length, ec);
  if (ec) GTEST_SKIP() << "this file system cannot hold a sparse file of 1 GiB";
  {
    fixture::MasterRecord last = Master(1, "NEVER READ");
    last.lastDate = 3e9f;  // fails the whole read if it is ever decoded
    const fixture::Bytes bytes = fixture::MasterRecordBytes(last);
    std::fstream file(master, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(length - kRecord));
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
  }
  fixture::XMasterRecord after;
  after.symbol = "X";
  after.name = "AFTER MASTER";
  after.fileNumber = 256;
  Write("XMaster", fixture::XMasterFile({after}));

  const DirectoryRead read = ReadPriceDirectory(work_.path());
  EXPECT_TRUE(read.ok);
  ASSERT_EQ(read.entries.size(), 1u + 255u + 1u);
  EXPECT_EQ(read.entries[255].securityName, "M255");
  EXPECT_EQ(read.entries[256].securityName, "AFTER MASTER");
  EXPECT_LT(read.largestRequest, kBoundedRequest);
}

// A settings file that is a device is not read: the load fails and no field changes.
TEST_F(BoundedReads, SettingsFileLinkedToAnEndlessDeviceIsNotRead) {
  ASSERT_TRUE(support::MakeFolders(work_.Sub("Cfgtmp")));
  if (!LinkToEndlessDevice("Cfgtmp/sess.cfg"))
    GTEST_SKIP() << "no link to " << kEndlessDevice << " here";
  Modmain::RunContext run;
  run.sProgramFolder = work_.path();
  Moddef::ExportSettings settings;
  settings.sExportName = "unset";
  bool loaded = true;
  std::size_t largestRequest = 0;
  {
    AllocationWatch watch;
    loaded = Modmain::LoadSessionSettings(run, "sess.cfg", settings);
    largestRequest = watch.LargestRequest();
  }
  EXPECT_FALSE(loaded);
  EXPECT_EQ(settings.sExportName, "unset");
  EXPECT_LT(largestRequest, kBoundedRequest);
}

}  // namespace
