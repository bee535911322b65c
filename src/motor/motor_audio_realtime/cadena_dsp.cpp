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
KaraokeMotor karaoke_sin_microfono(std::uint32_t tasa) {
    return KaraokeMotor{crear_config_karaoke(crear_entrada_microfono()),
                        crear_reverb_schroeder(crear_celdas_fx_vocal(), static_cast<float>(tasa))};
}
}  // namespace

CadenaDsp::CadenaDsp(std::uint32_t tasa, std::optional<EcualizadorMaestro> ecualizador,
                     std::optional<KaraokeMotor> karaoke)
    : sonoridad_(static_cast<float>(tasa)),
      ecualizador_(ecualizador ? std::move(*ecualizador) : ecualizador_plano(tasa)),
      fir_(crear_motor_convolucion(tasa)),
      recinto_(crear_reverberador_fdn(tasa)),
      resampler_(crear_resampler_sinc(tasa, tasa)),
      karaoke_(karaoke ? std::move(*karaoke) : karaoke_sin_microfono(tasa)),
      espacial_(std::make_unique<EspacialidadBinaural>()) {
    crear_espacialidad_binaural(*espacial_, tasa);
    ajustes_.tasa = tasa;
    subsonico_.activo = true;  // el interruptor de la etapa es ajustes_.subsonico_activo
    disenar_subsonico(subsonico_, tasa);
    actualizar_sonoridad(sonoridad_, 1.0f);
    recalcular_transparencia();
}

void CadenaDsp::recalcular_transparencia() {
    etapas_alteran_ = ajustes_.subsonico_activo || fir_.activo || recinto_.activo || ecualizador_.altera() ||
                      karaoke_.config.activo;
}

bool CadenaDsp::volumen_en_unidad() const {
    return std::fabs(volumen_objetivo_ - 1.0) < 1e-4 && std::fabs(volumen_actual_ - 1.0) < 1e-4;
}

bool CadenaDsp::camino_bit_perfect(float ganancia_ducking, bool doble_bandeja) const {
    return volumen_en_unidad() && !etapas_alteran_ && !doble_bandeja && ganancia_ducking == 1.0f;
}

bool CadenaDsp::intacta(float ganancia_ducking, bool doble_bandeja) const {
    return camino_bit_perfect(ganancia_ducking, doble_bandeja) && ajustes_.topologia == 0 && !espacial_->procesa();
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
    // Karaoke y efectos vocales, en f32.
    if (karaoke_.config.activo) {
        float kl = static_cast<float>(l), kr = static_cast<float>(r);
        procesar_karaoke(karaoke_.config, karaoke_.efecto, kl, kr);
        l = kl;
        r = kr;
    }

    // Volumen: deslizamiento, estantes de sonoridad y ganancia.
    if (std::fabs(volumen_actual_ - volumen_objetivo_) > 1e-7) {
        volumen_actual_ += (volumen_objetivo_ - volumen_actual_) * 0.005;
        if (std::fabs(volumen_actual_ - volumen_objetivo_) < 1e-5) volumen_actual_ = volumen_objetivo_;
    }
    const bool unidad = volumen_en_unidad();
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
    if (ajustes_.dither_activo && !camino_bit_perfect(ganancia_ducking, doble_bandeja)) {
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

void CadenaDsp::sala_y_espacial(float& l, float& r, bool con_topologia) {
    // Lo que el enrutado cue sumó puede no ser finito: ningún anillo lo guarda.
    if (!std::isfinite(l) || !std::isfinite(r)) {
        if (!ajustes_.topologia && !espacial_->procesa()) return;
        l = std::isfinite(l) ? l : 0.0f;
        r = std::isfinite(r) ? r : 0.0f;
    }
    if (con_topologia) aplicar_topologia_sala(ajustes_.topologia, ajustes_.ganancia_zona_b, l, r);
    if (espacial_->procesa()) espacial_->procesar(l, r);
}

void CadenaDsp::atender_microfono() {
    if (!karaoke_.config.activo) descartar_microfono(karaoke_.config);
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
    // Lo mismo el cancelador, el crossfeed y las reflexiones, y el eco y los
    // peines de la voz.
    cambiar_tasa_espacial(*espacial_, hz);
    cambiar_tasa_vocal(karaoke_.efecto, static_cast<float>(hz));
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
    // De vuelta a plano: sin restos de la curva anterior, sale bit a bit.
    if (!ecualizador_.altera()) ecualizador_.limpiar_estados();
    recalcular_transparencia();
}

void CadenaDsp::conmutar_karaoke() {
    karaoke_.config.conmutar();
    recalcular_transparencia();
}

void CadenaDsp::fijar_fx_vocal(float reverb, float delay_ms, float feedback) {
    motor::fijar_fx_vocal(karaoke_.efecto, reverb, delay_ms, feedback);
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
    if (!std::isnan(g)) ajustes_.ganancia_zona_b = std::clamp(g, 0.0f, 2.0f);
}

void CadenaDsp::fijar_modo_espacial(std::uint8_t m) { seleccionar_modo_espacial(*espacial_, m); }

void CadenaDsp::fijar_parametros_espaciales(float a, float d, float g) { fijar_geometria_xtc(*espacial_, a, d, g); }

}  // namespace ridazer::motor
