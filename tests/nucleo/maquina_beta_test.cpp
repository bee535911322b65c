// Las células de la máquina Beta y las miofibrillas: recarga y cobro, el paso
// del fader y del vúmetro, una célula purgada, los presupuestos por latido.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nucleo/maquina_beta.h"

namespace ridazer::nucleo {
namespace {

TEST(MaquinaBeta, Miofibrillas) {
    FaderMotorizado fader;
    fader.energia_ = 999'950;
    EXPECT_TRUE(fader.consumir(10));
    EXPECT_EQ(fader.energia(), 999'990u);  // recarga hasta el tope y luego cobra

    VumetroBalistico vu;
    vu.energia_ = 5;
    EXPECT_FALSE(vu.consumir(200));
    EXPECT_EQ(vu.energia(), 105u);
    EXPECT_FALSE(vu.esta_viva());
    auto r = vu.latir(0.016f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Célula en apoptosis");

    FaderMotorizado quieto;
    quieto.posicion = quieto.objetivo - 0.0005f;
    ASSERT_TRUE(quieto.latir(0.016f).ok());
    EXPECT_EQ(quieto.posicion, quieto.objetivo);
    EXPECT_EQ(quieto.energia(), ENERGIA_CELULA);

    // dt se acota a 0,001..0,05 s: 0,5 s da el mismo paso que 0,05 s.
    VumetroBalistico a, b;
    ASSERT_TRUE(a.latir(0.5f).ok());
    ASSERT_TRUE(b.latir(0.05f).ok());
    EXPECT_EQ(a.aguja, b.aguja);
    EXPECT_EQ(a.energia(), ENERGIA_CELULA - 2);
}

// Los búferes de keylock: ventana de Hann periódica y el orden de bits
// invertidos de una FFT de 1.024 puntos.
TEST(MaquinaBeta, BuferesEspectralesDeCadaDeck) {
    const BuffersEspectrales b = crear_buffers_espectrales();
    ASSERT_EQ(b.inversion_bits.size(), 1024u);
    const std::pair<std::uint64_t, std::uint64_t> casos[] = {{0, 0}, {1, 512}, {2, 256}, {3, 768}, {512, 1},
                                                             {1023, 1023}, {0b0000011111, 0b1111100000}};
    for (auto [i, r] : casos) EXPECT_EQ(b.inversion_bits[i], r) << i;
    for (std::uint64_t i = 0; i < 1024; ++i) ASSERT_EQ(b.inversion_bits[b.inversion_bits[i]], i);
    ASSERT_EQ(b.hann.size(), 1024u);
    EXPECT_EQ(b.hann[0], 0.0f);
    EXPECT_FLOAT_EQ(b.hann[512], 1.0f);
    EXPECT_TRUE(b.activo);
}

TEST(MaquinaBeta, ElLimitadorSeAgotaTrasCienMilLatidos) {
    auto m = crear_maquina_beta();
    for (int i = 0; i < 100'000; ++i) cobrar_presupuestos_beta(*m);
    EXPECT_TRUE(m->limitador.bandera);
    cobrar_presupuestos_beta(*m);
    EXPECT_FALSE(m->limitador.bandera);
    EXPECT_TRUE(m->deck_a.vivo);
    EXPECT_TRUE(m->ambiente.viva);
}


TEST(MaquinaBeta, ElPasoDelVumetroSeAcotaAUnMilisegundoYCincuenta) {
    struct Caso {
        float dt, como;
    };
    for (const auto& c : std::vector<Caso>{{0.0f, 0.001f}, {-1.0f, 0.001f}, {0.0004f, 0.001f},
                                           {0.02f, 0.02f}, {0.5f, 0.05f}}) {
        SCOPED_TRACE(c.dt);
        VumetroBalistico a, b;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(a.latir(c.dt).ok());
            ASSERT_TRUE(b.latir(c.como).ok());
        }
        EXPECT_GT(a.aguja, 0.0f);  // un paso nulo no dejaría la aguja quieta
        EXPECT_EQ(a.aguja, b.aguja);
        EXPECT_EQ(a.velocidad, b.velocidad);
        EXPECT_EQ(a.energia(), ENERGIA_CELULA - 2);  // cada latido recarga antes de cobrar
    }
}

TEST(MaquinaBeta, UnaCelulaPurgadaFallaEnCadaLatidoSinCambiarNada) {
    auto fader = std::make_unique<FaderMotorizado>();
    fader->velocidad = 0.3f;
    auto vu = std::make_unique<VumetroBalistico>();
    vu->aguja = 0.4f;
    vu->velocidad = -0.2f;
    std::vector<std::unique_ptr<Miofibrilla>> celulas;
    celulas.push_back(std::move(fader));
    celulas.push_back(std::move(vu));
    for (auto& c : celulas) {
        SCOPED_TRACE(std::string(c->nombre()));
        c->purgar();
        EXPECT_FALSE(c->esta_viva());
        EXPECT_EQ(c->energia(), 0u);
        for (float dt : {0.016f, 0.0f, 0.5f, 0.016f}) {
            auto r = c->latir(dt);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "Célula en apoptosis");
            EXPECT_EQ(c->energia(), 0u);
            EXPECT_FALSE(c->esta_viva());
        }
    }
    const auto& f = static_cast<const FaderMotorizado&>(*celulas[0]);
    EXPECT_EQ(f.posicion, 2.0f);
    EXPECT_EQ(f.velocidad, 0.3f);
    const auto& v = static_cast<const VumetroBalistico&>(*celulas[1]);
    EXPECT_EQ(v.aguja, 0.4f);
    EXPECT_EQ(v.velocidad, -0.2f);
}

}  // namespace
}  // namespace ridazer::nucleo
