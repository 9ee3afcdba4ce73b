// Writing data lines straight into the export's output buffer: the room a line may take, worked out
// from its plan and the bar, and the writer that fills it. Internal to the export; Modmain.h has
// the forms that work on texts (AppendDataLine, BuildDataLine).
#ifndef PRICEEXPORT_RUN_DATALINEWRITER_H_
#define PRICEEXPORT_RUN_DATALINEWRITER_H_

#include <cstddef>

#include "common/Moddef.h"
#include "run/Modmain.h"

namespace Modmain {

// Bytes the data line of `bar` takes at most, without line end; 0 for a plan that is not valid.
std::size_t GetDataLineRoom(const LinePlan& plan, const Moddef::PriceBar& bar) noexcept;

// Writes the data line of `bar`, without line end, at p, which has GetDataLineRoom(plan, bar)
// bytes; returns the end of the line. A plan that is not valid writes nothing.
char* WriteDataLine(const LinePlan& plan, const Moddef::PriceBar& bar, char* p) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_DATALINEWRITER_H_
