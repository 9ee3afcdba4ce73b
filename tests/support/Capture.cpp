// Platform-neutral part of the capture: two temporary files receive the child's streams and are
// read back and removed once it has ended.
#include "tests/support/Capture.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace support {

Captured RunCaptured(const std::string& exe, const std::vector<std::string>& args,
                     double timeoutSeconds) {
  Captured c;
  c.status = RunProcessCapture(exe, args, c.out, c.err, timeoutSeconds);
  return c;
}

int RunProcessCapture(const std::string& exe, const std::vector<std::string>& args,
                      std::string& out, std::string& err, double timeoutSeconds) {
  static std::atomic<unsigned> counter{0};
  out.clear();
  err.clear();
  std::error_code ec;
  const std::string stamp =
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
      std::to_string(counter++);
  const fs::path base = fs::temp_directory_path(ec) / ("pe-capture-" + stamp);
  const std::string outPath = base.string() + ".out";
  const std::string errPath = base.string() + ".err";
  const int status = detail::SpawnRedirected(exe, args, outPath, errPath, timeoutSeconds);
  out = ReadText(outPath);
  err = ReadText(errPath);
  fs::remove(outPath, ec);
  fs::remove(errPath, ec);
  return status;
}

}  // namespace support
