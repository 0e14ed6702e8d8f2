#pragma once

// The batch sheet's figures: writing and reading back a sheet of 1000 devices.
// Prints its BENCH lines; returns false when the work itself failed.
bool RunXlsBenchmarks();
