#pragma once

#include <string>

namespace kestrune::cli {

// kestrune-cli ledger status|sync|init: 0 done, 1 the server did not take
// it all (or cannot be reached), 2 no ledger configured.
int RunLedger(const std::string& action);

}  // namespace kestrune::cli
