// Child processes whose standard output and standard error the test reads back: the operators'
// commands of the program answer on those streams.
#ifndef PRICEEXPORT_TESTS_SUPPORT_CAPTURE_H_
#define PRICEEXPORT_TESTS_SUPPORT_CAPTURE_H_

#include <string>
#include <vector>

namespace support {

// A child's exit status and what it wrote on its two streams.
struct Captured {
  int status = -1;
  std::string out;
  std::string err;
};

// RunProcessCapture, its results as one value.
Captured RunCaptured(const std::string& exe, const std::vector<std::string>& args,
                     double timeoutSeconds = 120);

// Runs `exe` with `args`, each arriving in the child as one argument word (on Windows quoted by
// the C runtime's rules, so a word with blanks or quotes stays whole), and waits. `out` and `err`
// receive every byte the child wrote to standard output and standard error. Returns the exit
// status, or -1 when it could not run or did not end within `timeoutSeconds` (it is then killed);
// `out` and `err` hold what was written up to then.
int RunProcessCapture(const std::string& exe, const std::vector<std::string>& args,
                      std::string& out, std::string& err, double timeoutSeconds = 120);

namespace detail {

// The platform part: starts the child with standard output written to the file `outPath` and
// standard error to `errPath` (both created or emptied), standard input empty, and waits as
// RunProcessCapture describes. Returns the exit status or -1.
int SpawnRedirected(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& outPath, const std::string& errPath, double timeoutSeconds);

}  // namespace detail

}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_CAPTURE_H_
