/*
 * Builds, multiplies and inverts column-major affine matrices, and turns a rotation back into
 * Euler degrees. A product applies its right operand first, so TRS scales a point, then rotates
 * it, then moves it. RotateEuler and EulerFromRotation rely on the same axis order, so changing
 * one alone would break the round trip.
 */
#include "platform/Math.h"

namespace lf {

namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;
}  // namespace

Mat4 Mat4::Translate(Vec3 t) {
  Mat4 r;
  r.m[12] = t.x; r.m[13] = t.y; r.m[14] = t.z;
  return r;
}

Mat4 Mat4::Scale(Vec3 s) {
  Mat4 r;
  r.m[0] = s.x; r.m[5] = s.y; r.m[10] = s.z;
  return r;
}

Mat4 Mat4::RotateEuler(Vec3 d) {
  const float x = d.x * kDegToRad, y = d.y * kDegToRad, z = d.z * kDegToRad;
  const float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y);
  const float cz = std::cos(z), sz = std::sin(z);
  Mat4 rx, ry, rz;
  rx.m[5] = cx; rx.m[6] = sx; rx.m[9] = -sx; rx.m[10] = cx;
  ry.m[0] = cy; ry.m[2] = -sy; ry.m[8] = sy; ry.m[10] = cy;
  rz.m[0] = cz; rz.m[1] = sz; rz.m[4] = -sz; rz.m[5] = cz;
  return ry * rx * rz;
}

Mat4 Mat4::TRS(Vec3 t, Vec3 e, Vec3 s) {
  // Without rotation this gives the same matrix as the full product, but needs no trigonometry and
  // no multiplications.
  if (e.x == 0 && e.y == 0 && e.z == 0) {
    Mat4 r;
    r.m[0] = s.x; r.m[5] = s.y; r.m[10] = s.z;
    r.m[12] = t.x; r.m[13] = t.y; r.m[14] = t.z;
    return r;
  }
  return Translate(t) * RotateEuler(e) * Scale(s);
}

Mat4 Mat4::operator*(const Mat4& o) const {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += m[k * 4 + row] * o.m[c * 4 + k];
      r.m[c * 4 + row] = v;
    }
  return r;
}

Vec3 Mat4::TransformPoint(Vec3 p) const {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Vec3 Mat4::TransformVector(Vec3 v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Mat4 Mat4::InverseAffine() const {
  // Inverse of the upper 3x3 by cofactors, then the translation.
  const float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  float det = a * A + b * B + c * C;
  // A scale of 0 on one axis makes det 0; the identity is returned instead of dividing by zero.
  if (det == 0) return Mat4{};
  const float inv = 1.0f / det;
  Mat4 r;
  r.m[0] = A * inv; r.m[4] = -(b * i - c * h) * inv; r.m[8] = (b * f - c * e) * inv;
  r.m[1] = B * inv; r.m[5] = (a * i - c * g) * inv; r.m[9] = -(a * f - c * d) * inv;
  r.m[2] = C * inv; r.m[6] = -(a * h - b * g) * inv; r.m[10] = (a * e - b * d) * inv;
  // The offset has to go through the inverted 3x3 as well: x -> 2x + 6 inverts to a scale of 0.5
  // and an offset of -3.
  const Vec3 t = r.TransformVector({m[12], m[13], m[14]});
  r.m[12] = -t.x; r.m[13] = -t.y; r.m[14] = -t.z;
  return r;
}

Vec3 EulerFromRotation(const Mat4& r) {
  // r = Ry * Rx * Rz; element (row 1, col 2) = -sin(x).
  const float m12 = r.m[2 * 4 + 1];
  // Rounding can push the element just past 1 in size, where asin would return NaN, hence the
  // clamp.
  float x = std::asin(m12 < -1 ? 1 : (m12 > 1 ? -1 : -m12));
  float y, z;
  if (std::fabs(std::cos(x)) > 1e-6f) {
    y = std::atan2(r.m[2 * 4 + 0], r.m[2 * 4 + 2]);
    z = std::atan2(r.m[0 * 4 + 1], r.m[1 * 4 + 1]);
  } else {
    // At x = 90 or -90 degrees, y and z turn about the same axis, so y takes the combined angle
    // and z is set to 0.
    y = std::atan2(-r.m[0 * 4 + 2], r.m[0 * 4 + 0]);
    z = 0;
  }
  // Maps an angle into [0, 360), so -90 becomes 270. The second loop also catches a tiny negative
  // that rounds to exactly 360.
  auto norm = [](float deg) {
    while (deg < 0) deg += 360.0f;
    while (deg >= 360.0f) deg -= 360.0f;
    return deg;
  };
  return {norm(x * kRadToDeg), norm(y * kRadToDeg), norm(z * kRadToDeg)};
}

}  // namespace lf
