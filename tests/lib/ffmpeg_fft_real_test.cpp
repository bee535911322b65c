// La FFT real de libavutil tras su envoltorio: un seno entero en el coeficiente
// k da su pico ahí, con la amplitud n/2, y nada en los demás.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/ffmpeg/fft_real.h"

namespace ridazer::lib::ffmpeg {
namespace {

TEST(FftReal, SenoEnUnCoeficiente) {
    auto fft = FftReal::crear(1024);
    ASSERT_TRUE(fft.ok()) << fft.error();
    ASSERT_EQ(fft->tamano(), 1024u);
    for (int vuelta = 0; vuelta < 2; ++vuelta) {  // reutilizable
        for (int n = 0; n < 1024; ++n) fft->entrada()[n] = static_cast<float>(std::sin(2 * M_PI * 37 * n / 1024.0));
        fft->transformar();
        for (int k = 0; k <= 512; ++k) {
            const float m = std::abs(fft->espectro()[k]);
            if (k == 37)
                EXPECT_NEAR(m, 512.0f, 0.01f);
            else
                EXPECT_NEAR(m, 0.0f, 0.01f) << k;
        }
    }
    EXPECT_FALSE(FftReal::crear(0).ok());
    EXPECT_FALSE(FftReal::crear(1023).ok());
}

}  // namespace
}  // namespace ridazer::lib::ffmpeg
