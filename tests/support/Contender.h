// Another program that wants a data folder's busy flag while a run reads the folder.
#ifndef PRICEEXPORT_TESTS_SUPPORT_CONTENDER_H_
#define PRICEEXPORT_TESTS_SUPPORT_CONTENDER_H_

#include <string>

#include "tests/support/TestSupport.h"

namespace support {

// The longest a contender that asks for the flag `flag` every 5 ms (and holds it for 10 ms each
// time, then leaves it for 150 ms) waits for it while `run` runs; *asks counts its turns.
double LongestWaitWhileRunning(Child& run, const std::string& flag, int* asks);

}  // namespace support

#endif  // PRICEEXPORT_TESTS_SUPPORT_CONTENDER_H_
