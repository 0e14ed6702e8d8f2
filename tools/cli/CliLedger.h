// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>

namespace kestrune::cli {

// kestrune-cli ledger status|sync|init: 0 done, 1 the server did not take
// it all (or cannot be reached), 2 no ledger configured.
int RunLedger(const std::string& action);

// During a delivery, when a ledger is configured: the shipper runs on its
// thread from construction; Finish() stops it and, unless the server had a
// problem this run, ships what the last outcomes added (a short, bounded
// wait), then returns the delivery's exit code unchanged.
class DeliveryLedger {
public:
    DeliveryLedger();
    ~DeliveryLedger();
    int Finish(int exitCode);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace kestrune::cli
