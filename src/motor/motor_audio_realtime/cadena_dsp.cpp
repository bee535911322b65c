#include "motor/motor_audio_realtime/cadena_dsp.h"

#include <algorithm>
#include <cmath>

namespace ridazer::motor {

namespace {
EcualizadorMaestro ecualizador_plano(std::uint32_t tasa) {
    EcualizadorMaestro eq = crear_ecualizador_maestro(static_cast<float>(tasa));
    aplicar_perfil_salida(eq, PerfilSalida::PlanoPuro);
    return eq;
}
}  // namespace

CadenaDsp::CadenaDsp(std::uint32_t tasa, std::optional<EcualizadorMaestro> ecualizador)
    : sonoridad_(static_cast<float>(tasa)),
      ecualizador_(ecualizador ? std::move(*ecualizador) : ecualizador_plano(tasa)),
      fir_(crear_motor_convolucion(tasa)),
      recinto_(crear_reverberador_fdn(tasa)),
      resampler_(crear_resampler_sinc(tasa, tasa)) {
    ajustes_.tasa = tasa;
    subsonico_.activo = true;  // el interruptor de la etapa es ajustes_.subsonico_activo
    disenar_subsonico(subsonico_, tasa);
    actualizar_sonoridad(sonoridad_, 1.0f);
    recalcular_transparencia();
}

void CadenaDsp::recalcular_transparencia() {
    etapas_alteran_ = ajustes_.subsonico_activo || fir_.activo || recinto_.activo ||
                      ecualizador_.enganchado() || ajustes_.karaoke_activo;
}

void CadenaDsp::procesar(float& lf, float& rf, float ganancia_ducking, bool doble_bandeja) {
    double l = lf, r = rf;
    // Entrada no finita: ese cuadro es silencio y ningún estado la guarda.
    if (!std::isfinite(l) || !std::isfinite(r)) {
        l = r = 0.0;
        reiniciar_estados();
    }

    // Paso alto subsónico de 18 Hz.
    if (ajustes_.subsonico_activo) subsonico_.procesar_par(l, r);
    // Convolución FIR y sala FDN.
    if (fir_.procesa()) fir_.procesar(l, r);
    if (recinto_.procesa()) recinto_.procesar(l, r);
    // Ecualizador maestro, sólo enganchado.
    if (ecualizador_.enganchado()) ecualizador_.procesar(l, r);
    // Karaoke y efectos vocales: costura transparente por ahora.

    // Volumen: deslizamiento, estantes de sonoridad y ganancia.
    if (std::fabs(volumen_actual_ - volumen_objetivo_) > 1e-7) {
        volumen_actual_ += (volumen_objetivo_ - volumen_actual_) * 0.005;
        if (std::fabs(volumen_actual_ - volumen_objetivo_) < 1e-5) volumen_actual_ = volumen_objetivo_;
    }
    const bool unidad = std::fabs(volumen_objetivo_ - 1.0) < 1e-4 && std::fabs(volumen_actual_ - 1.0) < 1e-4;
    if (sonoridad_.filtra()) {
        l = sonoridad_.graves.procesar(l, 0);
        r = sonoridad_.graves.procesar(r, 1);
        l = sonoridad_.agudos.procesar(l, 0);
        r = sonoridad_.agudos.procesar(r, 1);
    }
    if (!unidad) {
        l *= volumen_actual_;
        r *= volumen_actual_;
    }

    // Dither, salvo en el camino bit-perfect; después, a f32.
    const bool bit_perfect = unidad && !etapas_alteran_ && !doble_bandeja && ganancia_ducking == 1.0f;
    if (ajustes_.dither_activo && !bit_perfect) {
        l = dither_.procesar(l, 0);
        r = dither_.procesar(r, 1);
    }
    lf = static_cast<float>(l);
    rf = static_cast<float>(r);

    // Niveles de banda sobre el cuadro que sale del dither.
    const float mono = (lf + rf) * 0.5f;
    const float paso = std::fabs(mono - mono_anterior_);
    const float magnitud = std::fabs(mono);
    if (paso < 0.02f)
        nivel_graves_ += magnitud;
    else if (paso < 0.15f)
        nivel_medios_ += magnitud;
    else
        nivel_agudos_ += magnitud;
    ++cuadros_medidos_;
    mono_anterior_ = mono;
}

void CadenaDsp::reiniciar_estados() {
    subsonico_.limpiar_estado();
    sonoridad_.graves.limpiar_estado();
    sonoridad_.agudos.limpiar_estado();
    dither_.limpiar_error();
    ecualizador_.limpiar_estados();
    mono_anterior_ = 0.0f;
}

void CadenaDsp::sala_y_espacial(float&, float&, bool) {
    // Topología de sala y 10. modo espacial: costuras transparentes por ahora.
}

void CadenaDsp::medir_pico(float l, float r) {
    const float ml = medidor_l_.procesar_cuadrado(l);
    const float mr = medidor_r_.procesar_cuadrado(r);
    if (ml > pico2_l_) pico2_l_ = ml;  // una magnitud NaN no cambia el pico
    if (mr > pico2_r_) pico2_r_ = mr;
}

void CadenaDsp::medir_pico_bloque(std::span<const float> m) {
    for (std::size_t i = 0; i + 1 < m.size(); i += 2) medir_pico(m[i], m[i + 1]);
}

MedidasSalida CadenaDsp::tomar_medidas() {
    MedidasSalida m;
    const float n = static_cast<float>(std::max<std::uint32_t>(cuadros_medidos_, 1));
    m.pico_l = std::sqrt(pico2_l_);
    m.pico_r = std::sqrt(pico2_r_);
    m.graves = nivel_graves_ / n * 2.5f;
    m.medios = nivel_medios_ / n * 2.0f;
    m.agudos = nivel_agudos_ / n * 3.0f;
    m.cuadros = cuadros_medidos_;
    pico2_l_ = pico2_r_ = 0.0f;
    nivel_graves_ = nivel_medios_ = nivel_agudos_ = 0.0f;
    cuadros_medidos_ = 0;
    return m;
}

// --- mensajes ----------------------------------------------------------------

void CadenaDsp::cambiar_tasa(std::uint32_t hz) {
    // El subsónico, los estantes de sonoridad, el ecualizador y el
    // remuestreador siguen a la tasa nueva; los estados de filtro se quedan.
    if (hz != 0) disenar_subsonico(subsonico_, hz);
    sonoridad_.frecuencia_muestreo = static_cast<float>(hz);
    actualizar_sonoridad(sonoridad_, sonoridad_.volumen);
    ecualizador_.frecuencia_muestreo = static_cast<float>(hz);
    disenar_eq_24_bandas(ecualizador_);
    // La FIR y la sala siguen a la tasa del dispositivo: con cada pista la
    // tasa cambia, y sus colas y retardos están en muestras.
    if (hz != 0 && static_cast<double>(hz) != fir_.frecuencia_muestreo) {
        const bool encendida = fir_.activo;
        fir_.frecuencia_muestreo = hz;
        fijar_perfil_fir(fir_, fir_.perfil);
        fir_.activo = encendida;
    }
    if (hz != 0 && std::max(static_cast<double>(hz), 44100.0) != recinto_.frecuencia_muestreo)
        cambiar_tasa_fdn(recinto_, hz);
    ajustes_.tasa = hz;
}

void CadenaDsp::reiniciar_resampler(std::uint32_t de, std::uint32_t a) {
    fijar_tasas_resampler(resampler_, de, a);
}

void CadenaDsp::fijar_banda_eq(std::uint64_t banda, float g, bool canal) {
    // Tocar una banda engancha el ecualizador (también una banda que no
    // existe o una ganancia que no cambia nada) y nada lo desengancha.
    ajustar_banda_eq(ecualizador_, canal, banda, g);
    if (ecualizador_.perfil == 0) ecualizador_.perfil = static_cast<std::uint8_t>(PerfilSalida::SalaViva);
    recalcular_transparencia();
}

void CadenaDsp::conmutar_karaoke() {
    ajustes_.karaoke_activo = !ajustes_.karaoke_activo;
    ajustes_.estado_karaoke = ajustes_.karaoke_activo ? "¡MICRÓFONO ABIERTO! La orquesta toca para vos."
                                                      : "Voz original de pista restaurada.";
    recalcular_transparencia();
}

void CadenaDsp::fijar_fx_vocal(float reverb, float delay_ms, float feedback) {
    ajustes_.fx_reverb = reverb;
    ajustes_.fx_delay_ms = delay_ms;
    ajustes_.fx_feedback = feedback;
}

void CadenaDsp::fijar_volumen(float v) {
    const float recortado = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    ajustes_.volumen = recortado;
    actualizar_sonoridad(sonoridad_, recortado);
    volumen_objetivo_ = recortado;
}

void CadenaDsp::fijar_subsonico(bool a) {
    ajustes_.subsonico_activo = a;
    if (!a) subsonico_.limpiar_estado();
    recalcular_transparencia();
}

void CadenaDsp::fijar_dither(bool a) {
    ajustes_.dither_activo = a;
    if (!a) dither_.limpiar_error();
}

void CadenaDsp::fijar_convolucion(bool a, std::uint8_t p) {
    // Cada mensaje vuelve a sintetizar y empieza desde silencio.
    fijar_perfil_fir(fir_, p);
    fir_.activo = a;
    if (!a) fir_.limpiar_historias();
    recalcular_transparencia();
}

void CadenaDsp::fijar_recinto(const ParametrosRecinto& p) {
    auto doble = [](std::optional<float> v) { return v ? std::optional<double>(*v) : std::nullopt; };
    configurar_recinto_fdn(recinto_, p.preset, doble(p.rt60), doble(p.mix), doble(p.damping));
    recalcular_transparencia();
}

void CadenaDsp::fijar_modo_resampling(std::uint8_t m) { resampler_.modo = (m == 1 || m == 2) ? m : 0; }

void CadenaDsp::fijar_topologia(std::uint8_t m, float g) {
    ajustes_.topologia = m;
    ajustes_.ganancia_zona_b = g;
}

void CadenaDsp::fijar_modo_espacial(std::uint8_t m) { ajustes_.modo_espacial = m; }

void CadenaDsp::fijar_parametros_espaciales(float a, float d, float g) {
    ajustes_.angulo = a;
    ajustes_.distancia = d;
    ajustes_.gamma = g;
}

}  // namespace ridazer::motor
