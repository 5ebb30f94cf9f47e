// SSE versions of the busiest roles. The mix roles do exactly the reference's
// single-precision products and double additions, four frames per step with aligned
// accesses, so they agree bit for bit. The cubic read-outs compute four lanes at a
// time from p + k*step and form c2 as (y-1 - y0) + (c1 - c3); the int16 one scales
// by exactly 1/32768 (s*65536 as float, times 2^-31).
#include "MixKernels.h"

#include <emmintrin.h>

namespace tessiv::Vexa::sse {

void mixAddStereo(const float* srcL, const float* srcR, double* accL, double* accR, int count, float gain)
{
    const __m128 g = _mm_set1_ps(gain);
    const int n = count > 0 ? count & ~3 : 0;
    for (int i = 0; i < n; i += 4) {
        const __m128 l = _mm_mul_ps(_mm_load_ps(srcL + i), g);
        const __m128 r = _mm_mul_ps(_mm_load_ps(srcR + i), g);
        _mm_store_pd(accL + i, _mm_add_pd(_mm_load_pd(accL + i), _mm_cvtps_pd(l)));
        _mm_store_pd(accL + i + 2, _mm_add_pd(_mm_load_pd(accL + i + 2), _mm_cvtps_pd(_mm_movehl_ps(l, l))));
        _mm_store_pd(accR + i, _mm_add_pd(_mm_load_pd(accR + i), _mm_cvtps_pd(r)));
        _mm_store_pd(accR + i + 2, _mm_add_pd(_mm_load_pd(accR + i + 2), _mm_cvtps_pd(_mm_movehl_ps(r, r))));
    }
}

void mixAddStereoRamp(const float* srcL, const float* srcR, double* accL, double* accR, int count, const float* ramp,
                      float gain)
{
    const __m128 gain4 = _mm_set1_ps(gain);
    const int n = count > 0 ? count & ~3 : 0;
    for (int i = 0; i < n; i += 4) {
        const __m128 g = _mm_mul_ps(_mm_loadu_ps(ramp + i), gain4);
        const __m128 l = _mm_mul_ps(_mm_load_ps(srcL + i), g);
        const __m128 r = _mm_mul_ps(_mm_load_ps(srcR + i), g);
        _mm_store_pd(accL + i, _mm_add_pd(_mm_load_pd(accL + i), _mm_cvtps_pd(l)));
        _mm_store_pd(accL + i + 2, _mm_add_pd(_mm_load_pd(accL + i + 2), _mm_cvtps_pd(_mm_movehl_ps(l, l))));
        _mm_store_pd(accR + i, _mm_add_pd(_mm_load_pd(accR + i), _mm_cvtps_pd(r)));
        _mm_store_pd(accR + i + 2, _mm_add_pd(_mm_load_pd(accR + i + 2), _mm_cvtps_pd(_mm_movehl_ps(r, r))));
    }
}

namespace {
struct Lanes {
    __m128 ym1, y0, y1, y2, t;
};

template <typename Sample, typename Load>
inline Lanes gather(const Sample* s, double p, double step, Load load)
{
    int64_t i[4];
    float t[4];
    for (int k = 0; k < 4; ++k) {
        const double q = p + k * step;
        i[k] = static_cast<int64_t>(q);
        t[k] = static_cast<float>(q - static_cast<double>(i[k]));
    }
    auto column = [&](int offset) {
        return _mm_setr_ps(load(s[i[0] + offset]), load(s[i[1] + offset]), load(s[i[2] + offset]),
                           load(s[i[3] + offset]));
    };
    return {column(-1), column(0), column(1), column(2), _mm_setr_ps(t[0], t[1], t[2], t[3])};
}

inline __m128 cubic(const Lanes& v)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(v.y1, v.ym1));
    const __m128 c3 = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(v.y0, v.y1)),
                                 _mm_mul_ps(half, _mm_sub_ps(v.y2, v.ym1)));
    const __m128 c2 = _mm_add_ps(_mm_sub_ps(v.ym1, v.y0), _mm_sub_ps(c1, c3));
    __m128 out = _mm_add_ps(_mm_mul_ps(c3, v.t), c2);
    out = _mm_add_ps(_mm_mul_ps(out, v.t), c1);
    return _mm_add_ps(_mm_mul_ps(out, v.t), v.y0);
}
} // namespace

void interpolateCubicInt16(const void* src, void* dst, int count, double position, float step)
{
    const auto* s = static_cast<const int16_t*>(src);
    auto* d = static_cast<float*>(dst);
    const double step1 = step;
    const double step4 = 4.0 * step1;
    const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
    double p = position;
    for (int n = 0; n + 4 <= count; n += 4) {
        const Lanes v = gather(s, p, step1, [](int16_t x) { return static_cast<float>(static_cast<int32_t>(x) * 65536); });
        _mm_store_ps(d + n, _mm_mul_ps(cubic(v), scale));
        p += step4;
    }
}

void interpolateCubicFloat(const void* src, void* dst, int count, double position, float step)
{
    const auto* s = static_cast<const float*>(src);
    auto* d = static_cast<float*>(dst);
    const double step1 = step;
    const double step4 = 4.0 * step1;
    double p = position;
    for (int n = 0; n + 4 <= count; n += 4) {
        const Lanes v = gather(s, p, step1, [](float x) { return x; });
        _mm_store_ps(d + n, cubic(v));
        p += step4;
    }
}

} // namespace tessiv::Vexa::sse
