// Reading the reflector's two environment settings.
#include "reflector/settings.h"

#include <cstdlib>

namespace zel::refl {

reflector_settings settings_from(const char* udpport, const char* rxiface) {
    reflector_settings s;
    if (udpport != nullptr) s.port = static_cast<std::uint16_t>(std::strtol(udpport, nullptr, 10));
    if (rxiface != nullptr) s.iface = rxiface;
    return s;
}

reflector_settings settings_from_env() {
    return settings_from(std::getenv("TWAMP_UDPPORT"), std::getenv("TWAMP_RXIFACE"));
}

}  // namespace zel::refl
