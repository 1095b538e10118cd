#pragma once
// One machine-readable line per figure, which scripts/bench gathers into its table:
//   RESULT<TAB>name<TAB>ours<TAB>bare<TAB>unit
#include <cstdio>

namespace bench {

inline void result(const char* name, double ours, double bare, const char* unit)
{
    std::printf("RESULT\t%s\t%.6g\t%.6g\t%s\n", name, ours, bare, unit);
    std::fflush(stdout);
}

}   // namespace bench
