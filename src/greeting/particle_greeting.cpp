// Not written yet: the greeting draws nothing.
#include "greeting/particle_greeting.h"

namespace greeting {
void ParticleGreeting(std::int16_t) {}
}  // namespace greeting
