// The particle greeting that opens (kind 1) and closes (kind 2) the show.
#pragma once

#include <cstdint>

namespace greeting {

inline constexpr int MaxParticles = 1232;

void ParticleGreeting(std::int16_t kind);

}  // namespace greeting
