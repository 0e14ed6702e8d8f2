#include "CaptureRights.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace kestrune {

namespace {
constexpr int kCapNetRaw = 13;
}

bool ProcessMayCapture()
{
    if (::geteuid() == 0)
        return true;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) != 0)
            continue;
        char* end = nullptr;
        const unsigned long long mask = std::strtoull(line.c_str() + 7, &end, 16);
        return end != line.c_str() + 7 && (mask >> kCapNetRaw & 1);
    }
    return false;
}

std::string CaptureCapabilityCommand(const std::string& executable)
{
    return "sudo setcap cap_net_raw,cap_net_admin=eip " + executable;
}

}  // namespace kestrune
