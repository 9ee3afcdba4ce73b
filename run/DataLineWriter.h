// Writing data lines straight into the export's output buffer: the room a line may take, worked out
// from its plan and the bar, and the writer that fills it. Internal to the export; Modmain.h has
// the forms that work on texts (AppendDataLine, BuildDataLine).
#ifndef PRICEEXPORT_RUN_DATALINEWRITER_H_
#define PRICEEXPORT_RUN_DATALINEWRITER_H_

#include <cstddef>

#include "common/Moddef.h"
#include "run/Modmain.h"
#include "util/NumberMemo.h"

namespace Modmain {

// Bytes the data line of `bar` takes at most, without line end; 0 for a plan that is not valid.
std::size_t GetDataLineRoom(const LinePlan& plan, const Moddef::PriceBar& bar) noexcept;

// Writes the data line of `bar`, without line end, at p, which has GetDataLineRoom(plan, bar)
// bytes; returns the end of the line. A plan that is not valid writes nothing. With a memo (bound
// to the plan's separators by BindLineMemo), the texts of the price cells are kept and reused
// there; the line is the same either way.
char* WriteDataLine(const LinePlan& plan, const Moddef::PriceBar& bar, char* p,
                    ClsUtilyCells::NumberMemo* memo = nullptr) noexcept;

// The cells of a line that WriteDataLine writes through a memo: the price cells.
std::size_t GetPriceCellCount(const LinePlan& plan) noexcept;

// Binds the memo to the plan's separators (ClsUtilyCells::BindNumberMemo). False when it cannot be
// used: lines are then written without it.
bool BindLineMemo(const LinePlan& plan, ClsUtilyCells::NumberMemo& memo) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_DATALINEWRITER_H_
