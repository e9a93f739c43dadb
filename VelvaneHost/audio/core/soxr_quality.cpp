/*
 * Selects the resampler through libswresample's named options, stopping at the first one refused,
 * so a false result can leave earlier ones set.
 */
#include "audio/core/soxr_quality.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace velvane::audio {

bool applySoxrQuality(SwrContext* context) {
    return context != nullptr && av_opt_set(context, "resampler", "soxr", 0) >= 0 &&
           av_opt_set_double(context, "precision", kSoxrPrecisionBits, 0) >= 0 &&
           av_opt_set_int(context, "dither_method", SWR_DITHER_NONE, 0) >= 0;
}

double soxrPrecisionOf(SwrContext* context) {
    double precision = 0;
    // A failed lookup gives 0, the same as no context.
    if (context == nullptr || av_opt_get_double(context, "precision", 0, &precision) < 0) return 0;
    return precision;
}

}  // namespace velvane::audio
