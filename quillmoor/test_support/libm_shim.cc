// A math library that answers one unit in the last place off for some
// arguments: sinf, cosf and sincosf (one float ulp), and pow (one double
// ulp). Loaded ahead of the system's with LD_PRELOAD, it makes a bake
// drift the way another machine's library would, so that tests can check
// that the stage digests, the traces, the record of the math library's
// calls and the report all point at it. Every other call goes to the
// system's library unchanged.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>

namespace {

// About one argument in sixteen, chosen by its bits.
bool picked(std::uint64_t bits) { return ((bits * 0x9E3779B97F4A7C15ull) >> 60) == 5; }

std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// One ulp away: the lowest bit of the pattern flipped.
float off(float f) {
  std::uint32_t b = bits_of(f) ^ 1u;
  std::memcpy(&f, &b, 4);
  return f;
}

double off(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  b ^= 1u;
  std::memcpy(&d, &b, 8);
  return d;
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

float sinf(float x) {
  static const auto real = next<float (*)(float)>("sinf");
  const float r = real(x);
  return picked(bits_of(x)) ? off(r) : r;
}

float cosf(float x) {
  static const auto real = next<float (*)(float)>("cosf");
  const float r = real(x);
  return picked(bits_of(x)) ? off(r) : r;
}

void sincosf(float x, float* s, float* c) {
  static const auto real = next<void (*)(float, float*, float*)>("sincosf");
  real(x, s, c);
  if (picked(bits_of(x))) {
    *s = off(*s);
    *c = off(*c);
  }
}

double pow(double x, double y) {
  static const auto real = next<double (*)(double, double)>("pow");
  const double r = real(x, y);
  std::uint64_t b;
  std::memcpy(&b, &y, 8);
  return picked(b) ? off(r) : r;
}

}  // extern "C"
