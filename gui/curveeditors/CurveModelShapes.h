// The shapes with which a chip-envelope entry is drawn: the chips' attacks run in
// the attenuation domain, decays are exponential, holds keep their level. Every
// sample comes from its predecessor by the progression's ratio (repeated
// multiplication), as the generators step; attacks run in single precision like
// the chips' tables, the rest in double precision.
#pragma once

#include <cstdint>

namespace curvemodels {

class ModelShape {
public:
    enum Kind { kMD, kEGS };

    // s start level, t target (already clamped), c the entry's curve, length N (a
    // multiple of 4) and, for the two-stage attack, the knee K (at most N).
    void start(Kind kind, uint8_t type, double s, double t, double c, uint32_t length, uint32_t knee);
    // Sample n, then n + 1 on the next call. Values that are not finite read 0.
    double next();
    // Entries that add no samples: the polyline goes straight to their end.
    bool straight() const { return m_straight; }

private:
    uint8_t m_type = 0;
    bool m_straight = true;
    uint32_t m_n = 0, m_knee = 0;
    double m_s = 0, m_base = 0, m_term = 0, m_ratio = 1;
    float m_c = 0, m_scale = 64, m_a = 0, m_q = 1, m_q2 = 1, m_b2 = 0;
};

} // namespace curvemodels
