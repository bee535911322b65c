/*
 * Keeps a 24-band graphic equalizer for each channel. Named profiles or single-band edits set
 * gains in dB, and each gain becomes peak coefficients at its fixed centre.
 * EcualizadorMaestro::procesar then runs a stereo frame through every section in series. Redesigns
 * replace only coefficients, so filter memory carries over. frecuencia_muestreo must be positive
 * before any band is designed, and perfil decides, through enganchado and altera, whether the
 * cascade touches the output.
 */
#include "motor/cadena_dsp/ecualizador.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridazer::motor {

namespace {

using Curva = std::array<float, BANDAS_EQ>;
// One row of 24 gains per profile, indexed by the enum value. The PlanoPuro row is all zeros, so
// every section it designs is the identity.
constexpr std::array<Curva, 5> CURVAS = {{
    {},  // PlanoPuro
    {0, 0, 0, 0.5f, 0.5f, 0, -0.5f, -0.5f, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f,
     4.5f},
    {0.5f, 1.0f, 1.5f, 2.0f, 2.0f, 1.8f, 1.5f, 1.2f, 0.8f, 0.5f, 0.2f, 0, -0.2f, -0.5f, -0.8f, -1.0f, -0.8f, -0.5f,
     0, 0.2f, 0.5f, 0.8f, 1.0f, 0.5f},
    {0, -1.0f, -1.5f, -0.5f, 0, 0.5f, 0, -1.2f, -2.0f, -1.5f, 0, 0.5f, 0.8f, 1.0f, 0.5f, 0, -0.5f, -1.0f, -1.5f,
     -0.8f, 0, 0.5f, 1.0f, 1.2f},
    {-2.0f, -1.5f, -1.0f, -0.5f, 0, 0, 0, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 2.8f, 2.5f, 2.0f, 1.5f, 1.0f, 0.5f, 0, -0.5f,
     0, 0.5f, 1.0f, 1.0f},
}};

}  // namespace

std::string_view nombre_perfil_salida(PerfilSalida p) {
    switch (p) {
        case PerfilSalida::PlanoPuro: return "PlanoPuro";
        case PerfilSalida::AireAcustico: return "AireAcustico";
        case PerfilSalida::CalidezValvular: return "CalidezValvular";
        case PerfilSalida::SalaViva: return "SalaViva";
        case PerfilSalida::VocalIntima: return "VocalIntima";
    }
    return "PlanoPuro";
}

const std::array<float, BANDAS_EQ>& ganancias_perfil_salida(PerfilSalida p) {
    const auto i = static_cast<std::size_t>(p);
    // An out-of-range enum value falls back to row 0 instead of reading past the table.
    return CURVAS[i < CURVAS.size() ? i : 0];
}

SeccionEq disenar_seccion_eq(double centro, float ganancia_db, double fs) {
    SeccionEq s;
    // Returning the default section gives the exact coefficients 1, 0, 0, 0, 0, and altera depends
    // on that when it compares with ==.
    if (std::fabs(ganancia_db) < 0.02f) return s;
    const double w = 2.0 * std::numbers::pi * centro / fs;
    const double c = std::cos(w);
    // This is sin(w)/(2Q) with Q = 4.3. For example, at 1000 Hz and fs = 48000, w is about 0.131
    // rad.
    const double alfa = std::sin(w) / 8.6;  // Q 4,3
    const double a = std::pow(10.0, static_cast<double>(ganancia_db) / 40.0);
    const double a0 = 1.0 + alfa / a;
    s.b0 = (1.0 + alfa * a) / a0;
    // For a peak section the b1 and a1 numerators are identical, so one value serves both.
    s.b1 = s.a1 = -2.0 * c / a0;
    s.b2 = (1.0 - alfa * a) / a0;
    s.a2 = (1.0 - alfa / a) / a0;
    return s;
}

namespace {
// Cambia los coeficientes de una sección y deja su estado.
void redisenar(SeccionEq& s, double centro, float ganancia_db, double fs) {
    // Only the five coefficients are copied, so s1 and s2 keep running across a redesign.
    const SeccionEq n = disenar_seccion_eq(centro, ganancia_db, fs);
    s.b0 = n.b0;
    s.b1 = n.b1;
    s.b2 = n.b2;
    s.a1 = n.a1;
    s.a2 = n.a2;
}
void redisenar_banda(EcualizadorMaestro& eq, std::size_t i) {
    const double fs = eq.frecuencia_muestreo;
    // A zero, negative or NaN rate leaves both sections with their previous coefficients.
    if (!(fs > 0.0)) return;
    redisenar(eq.secciones_izquierda[i], CENTROS_EQ[i], eq.ganancias_izquierda[i], fs);
    redisenar(eq.secciones_derecha[i], CENTROS_EQ[i], eq.ganancias_derecha[i], fs);
}
}  // namespace

EcualizadorMaestro crear_ecualizador_maestro(float fs) {
    EcualizadorMaestro eq;
    eq.frecuencia_muestreo = fs;
    disenar_eq_24_bandas(eq);
    return eq;
}

void aplicar_perfil_salida(EcualizadorMaestro& eq, PerfilSalida perfil) {
    // Storing the enum value here engages the equalizer for every profile except PlanoPuro, whose
    // value is 0.
    eq.perfil = static_cast<std::uint8_t>(perfil);
    eq.ganancias_izquierda = ganancias_perfil_salida(perfil);
    eq.ganancias_derecha = eq.ganancias_izquierda;
    disenar_eq_24_bandas(eq);
}

void disenar_eq_24_bandas(EcualizadorMaestro& eq) {
    for (std::size_t i = 0; i < BANDAS_EQ; ++i) redisenar_banda(eq, i);
}

void ajustar_banda_eq(EcualizadorMaestro& eq, bool canal, std::uint64_t banda, float ganancia) {
    if (banda >= BANDAS_EQ || !std::isfinite(ganancia)) return;
    const float g = std::clamp(ganancia, -GANANCIA_MAXIMA_EQ, GANANCIA_MAXIMA_EQ);
    const auto i = static_cast<std::size_t>(banda);
    // When linked, the canal flag is ignored. Otherwise true edits the left bank and false edits
    // the right.
    if (eq.enlazado) {
        eq.ganancias_izquierda[i] = eq.ganancias_derecha[i] = g;
    } else if (canal) {
        eq.ganancias_izquierda[i] = g;
    } else {
        eq.ganancias_derecha[i] = g;
    }
    redisenar_banda(eq, i);
}

void EcualizadorMaestro::procesar(double& l, double& r) {
    double x = l, y = r;
    for (std::size_t i = 0; i < BANDAS_EQ; ++i) {
        x = secciones_izquierda[i].procesar(x);
        y = secciones_derecha[i].procesar(y);
    }
    // This is checked once, after the whole cascade. A non-finite result in either channel clears
    // every section in both banks, and the frame comes out silent.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        limpiar_estados();
        x = y = 0.0;
    }
    l = x;
    r = y;
}

bool EcualizadorMaestro::altera() const {
    // While unengaged the equalizer reports no change, whatever its coefficients are.
    if (!enganchado()) return false;
    for (const auto* banco : {&secciones_izquierda, &secciones_derecha})
        for (const SeccionEq& s : *banco)
            if (s.b0 != 1.0 || s.b1 != 0.0 || s.b2 != 0.0 || s.a1 != 0.0 || s.a2 != 0.0) return true;
    return false;
}

void EcualizadorMaestro::limpiar_estados() {
    for (auto* banco : {&secciones_izquierda, &secciones_derecha})
        for (SeccionEq& s : *banco) s.s1 = s.s2 = 0.0;
}

}  // namespace ridazer::motor
