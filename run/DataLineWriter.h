// Writing data lines with their file's plan (LinePlan.h) straight into the export's output memory:
// the room a line may take, the writer that fills it, and the run's memo of price texts as one file
// uses it, and BuildDataLine, the form that gives a line as a text. Internal to the export run.
#ifndef PRICEEXPORT_RUN_DATALINEWRITER_H_
#define PRICEEXPORT_RUN_DATALINEWRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Moddef.h"
#include "run/LinePlan.h"
#include "util/NumberMemo.h"

namespace Modmain {

// The data line of bar lBar without line end; "" when no column has a position or on failure.
std::string BuildDataLine(const std::string& sSymbol, int32_t lBar, int32_t lPeriodCode,
                          const ExportSettings& settings, const Moddef::BarArray& bars) noexcept;

// Bytes the data line of `bar` takes at most, without line end; 0 for a plan that is not valid.
std::size_t GetDataLineRoom(const LinePlan& plan, const Moddef::PriceBar& bar) noexcept;

// Writes the data line of `bar`, without line end, at p, which has GetDataLineRoom(plan, bar)
// bytes; returns the end of the line. A plan that is not valid writes nothing. The plan keeps the
// last date and time cells it wrote. With a memo (bound to the plan's separators by BindLineMemo),
// the texts of the price cells are kept and reused there; the line is the same either way.
char* WriteDataLine(LinePlan& plan, const Moddef::PriceBar& bar, char* p,
                    ClsUtilyCells::NumberMemo* memo = nullptr) noexcept;

// WriteDataLine for a plan of stored values (LinePlan::values.bStoredValues), which WriteDataLine
// hands it to: the export's writer calls it itself, so that the session's writer is compiled as
// it is alone.
char* WriteStoredDataLine(LinePlan& plan, const Moddef::PriceBar& bar, char* p,
                          ClsUtilyCells::NumberMemo* memo) noexcept;

// Appends the data line of `bar` (without line end) to `out`, following the plan. Allocates nothing
// once `out` has grown to a line's length; a line that cannot be built leaves `out` as it was.
void AppendDataLine(LinePlan& plan, const Moddef::PriceBar& bar, std::string& out) noexcept;

// The cells of a line that WriteDataLine writes through a memo: the price cells.
std::size_t GetPriceCellCount(const LinePlan& plan) noexcept;

// Binds the memo to the plan's separators (ClsUtilyCells::BindNumberMemo). False when it cannot be
// used: lines are then written without it.
bool BindLineMemo(const LinePlan& plan, ClsUtilyCells::NumberMemo& memo) noexcept;

// The run's memo of price texts as the lines of one file use it. The first lines of a file go
// through it; after them, only a file whose prices were found there often enough keeps it, so that
// a security whose prices seldom repeat is written without the lookups, which would mostly miss.
struct PriceTextUse {
  ClsUtilyCells::NumberMemo* memo = nullptr;  // the memo the next line is written through, or null
  uint64_t lookupsPerLine = 0;
  uint64_t hitsAtStart = 0;
  uint64_t lines = 0;
};

// Starts a file's use of `memo` (null: lines without a memo) with its plan: bound to the plan's
// separators, or not used when the plan has no price cell or the binding fails.
void StartPriceTexts(const LinePlan& plan, ClsUtilyCells::NumberMemo* memo,
                     PriceTextUse& use) noexcept;
// Counts one line written with use.memo; at the end of the probe, drops the memo for the rest of
// the file when too few of the probe's prices were found there.
void CountPriceTextLine(PriceTextUse& use) noexcept;

}  // namespace Modmain

#endif  // PRICEEXPORT_RUN_DATALINEWRITER_H_
