// Binding a memo of number texts to its separators.
#include "util/NumberMemo.h"

#include <cstring>
#include <string>

namespace ClsUtilyCells {

bool BindNumberMemo(NumberMemo& memo, const NumberSeparators& s, int32_t lKind) noexcept {
  const bool same = memo.bound && memo.kind == lKind && memo.dec.size() == s.decLen &&
                    memo.mig.size() == s.migLen &&
                    memo.dec.compare(0, s.decLen, s.dec, s.decLen) == 0 &&
                    memo.mig.compare(0, s.migLen, s.mig, s.migLen) == 0;
  if (same) return true;
  // Stays unbound until both separators are stored, so if an assign throws halfway, the next call
  // cannot take the half-changed memo for a match.
  memo.bound = false;
  // Lookups do not check bound, so old texts must go here: a zero key matches no fast number. The
  // hits count carries on.
  std::memset(memo.slots, 0, sizeof memo.slots);
  try {
    memo.dec.assign(s.dec, s.decLen);
    memo.mig.assign(s.mig, s.migLen);
  } catch (...) {
    return false;
  }
  memo.kind = lKind;
  memo.bound = true;
  return true;
}

}  // namespace ClsUtilyCells
