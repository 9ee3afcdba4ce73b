// The number the export writes for a fractional volume or open interest: the shortest decimal that
// reads back as the same single, as a double.
#ifndef PRICEEXPORT_PYTHON_SINGLEDECIMAL_H_
#define PRICEEXPORT_PYTHON_SINGLEDECIMAL_H_

namespace Modpy {

// dValue is the exact value of a stored single. A whole number, or one that is no finite single,
// comes back as it is; any other the double nearest the shortest decimal (at most 9 significant
// digits) whose nearest single is dValue's: 0.1 for the single 0.100000001490116..., 4556700.5
// for 4556700.5.
double ShortestSingleDecimal(double dValue) noexcept;

}  // namespace Modpy

#endif  // PRICEEXPORT_PYTHON_SINGLEDECIMAL_H_
