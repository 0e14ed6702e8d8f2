// The batch sheet's figures on their own; bench_payloads runs the same
// RunXlsBenchmarks() among the other payload figures once it exists.
#include "BenchXls.h"

int main()
{
    return RunXlsBenchmarks() ? 0 : 1;
}
