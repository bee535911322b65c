// Cómo aplica el motor cada `ComandoMotor`, entre dos bloques de render.
#include <algorithm>
#include <cmath>

#include "motor/consola_tiempo_real.h"
#include "motor/motor_audio_realtime/motor.h"

namespace ridazer::motor {

namespace {
// Merges several lambdas into one visitor for std::visit; the deduction guide below lets it be
// built straight from the lambdas.
template <class... F>
struct Sobrecarga : F... { using F::operator()...; };
template <class... F>
Sobrecarga(F...) -> Sobrecarga<F...>;

std::string_view texto_de(const mensajes::ComandoMotor::TextoCompartido& t) { return t.vista(); }
}  // namespace

// limitar runs on the command first, then exactly one branch changes the deck, chain or published
// state. After every branch, the bit-perfect state is published, and commands that may still hold
// heap data are handed to desechar.
void MotorAudio::aplicar(mensajes::ComandoMotor comando) {
    using C = mensajes::ComandoMotor;
    constexpr auto R = std::memory_order_relaxed;
    auto& e = *estado_;
    limitar(comando);
    std::visit(
        Sobrecarga{
            // --- transporte del deck A ---
            [&](C::Reproducir&) {
                play_a_al_instalar_ = true;
                decks_.a.reproduciendo = true;
                e.reproduciendo.store(true, R);
            },
            [&](C::Pausar&) {
                play_a_al_instalar_ = false;
                decks_.a.reproduciendo = false;
                e.reproduciendo.store(false, R);
            },
            [&](C::Detener&) {
                // Audio already queued in the main ring is dropped before the rewind, so frames
                // from the old position are not heard.
                ctx_.anillo_principal->vaciar();
                play_a_al_instalar_ = false;
                decks_.a.reproduciendo = false;
                decks_.a.volver_al_inicio();
                e.reproduciendo.store(false, R);
                // The published time is reset to match the rewind.
                e.tiempo.store(0.0f, R);
            },
            [&](C::Siguiente&) {
                play_a_al_instalar_ = true;
                // Track skips only forward a ±1 request; this method does not change the track
                // itself.
                reenviar({PeticionPrecarga::SaltarPista{+1}});
            },
            [&](C::Anterior&) {
                play_a_al_instalar_ = true;
                reenviar({PeticionPrecarga::SaltarPista{-1}});
            },
            [&](C::Posicionar& m) {
                // The ring is flushed for the same reason as in Detener, before the deck jumps.
                ctx_.anillo_principal->vaciar();
                decks_.a.posicionar(m.segundos);
            },
            [&](C::CargarDeckA& m) {
                if (ctx_.indice_pista) ctx_.indice_pista->store(m.indice, R);
                e.pista_id.store(m.pista_id, R);
                // Copying con_trabajador_ instead of writing true keeps the pending flag from
                // staying raised forever when no worker exists.
                carga_a_pendiente_ = con_trabajador_;  // sin trabajador nada llegará
                play_a_al_instalar_ = true;
                // The sequence number is pre-incremented, so each deck-A load request carries a
                // new value; the path is moved into the request.
                reenviar({PeticionPrecarga::CargarDeckA{m.indice, m.pista_id, std::move(m.ruta), ++secuencia_deck_a_}});
            },
            // --- cadena maestra ---
            [&](C::BandaEq& m) { cadena_.fijar_banda_eq(m.banda, m.ganancia, m.canal); },
            [&](C::ConmutarKaraoke&) { cadena_.conmutar_karaoke(); },
            [&](C::FxVocal& m) { cadena_.fijar_fx_vocal(m.reverb, m.delay_ms, m.feedback); },
            [&](C::ProcesarDigicom& m) {
                // Por tramos en las pasadas siguientes (avanzar_digicom): el
                // deck sigue sonando mientras tanto.
                const auto op = TrabajoDigicom::operacion_de(m.operacion);
                // The request is silently dropped unless a loaded deck has track data and the
                // operation is known.
                if (!decks_.a.cargado || !decks_.a.pista || op == TrabajoDigicom::Operacion::Ninguna) return;
                // A new job starts only when the current one is finished and nothing is queued,
                // which keeps the order. Otherwise the operation waits in the fixed-size queue,
                // and once that queue is full any further operation is dropped without notice.
                if (digicom_.terminado() && n_digicom_pendientes_ == 0)
                    digicom_ = TrabajoDigicom::de_operacion(*decks_.a.pista, op);
                else if (n_digicom_pendientes_ < digicom_pendientes_.size())
                    digicom_pendientes_[n_digicom_pendientes_++] = op;
            },
            [&](C::SalidaMovil& m) { decks_.a.reproduciendo = !m.movil; },
            [&](C::ModoExclusivo& m) {
                e.modo_exclusivo.store(m.activo, R);
                actualizar_bit_perfect_deck_a();
            },
            [&](C::FrecuenciaMuestreo& m) {
                // Lo encolado a la frecuencia anterior no suena a la nueva: se
                // descarta y el siguiente bloque ya sale a la nueva. Lo que el
                // deck A puso en ello no llegó a oírse: el deck vuelve atrás
                // esos cuadros, y la pista sigue sin perder nada.
                if (m.hz != tasa_) {
                    // The pending count is read before cambiar_tasa discards the queue, then
                    // halved for the deck. Example: 4096 pending gives 2048.
                    const std::uint64_t sin_sonar = ctx_.anillo_principal->pendientes();
                    ctx_.anillo_principal->cambiar_tasa(m.hz);
                    if (ctx_.anillo_cue) ctx_.anillo_cue->cambiar_tasa(m.hz);
                    // tasa_ still holds the old rate here and is only updated below, so the rewind
                    // is measured at the rate those frames were rendered at.
                    decks_.a.devolver_no_sonado(sin_sonar / 2, tasa_);
                }
                // The chain is retuned and the rate is published even when it is unchanged.
                cadena_.cambiar_tasa(m.hz);
                e.dac_sr.store(m.hz, R);
                tasa_ = m.hz;
                if (decks_.a.cargado) {
                    // The resampler is reset from the track's own rate to the new output rate, and
                    // only when a track is loaded.
                    cadena_.reiniciar_resampler(decks_.a.datos.tasa, m.hz);
                    actualizar_bit_perfect_deck_a();
                }
            },
            [&](C::Volumen& m) { cadena_.fijar_volumen(m.valor); },
            [&](C::FiltroSubsonico& m) { cadena_.fijar_subsonico(m.activo); },
            [&](C::Dither& m) { cadena_.fijar_dither(m.activo); },
            [&](C::ConvolucionIr& m) { cadena_.fijar_convolucion(m.activo, m.perfil); },
            [&](C::RecintoFdn& m) {
                // The log reads back the room's resulting values rather than echoing the message,
                // so it shows clamped or preset-filled numbers. progreso_rt only enqueues, so the
                // line is lost if the queue is full.
                cadena_.fijar_recinto(parametros_recinto(m));
                const ReverberadorFdn& f = cadena_.recinto();
                progreso_rt("🏛️", "Recinto FDN 8", "Conmutado a: {} (RT60: {:.2f}s, Mix: {:.1f}%, Damping: {:.2f})",
                            preajuste_fdn(f.preajuste).etiqueta, f.rt60, f.mezcla * 100.0, f.amortiguacion);
            },
            [&](C::ModoResampling& m) {
                modo_resampling_ = m.modo;
                cadena_.fijar_modo_resampling(m.modo);
            },
            // --- doble bandeja ---
            [&](C::DobleBandeja& m) {
                decks_.doble_bandeja = m.activo;
                e.modo_doble_bandeja.store(m.activo, R);
                // Switching off also cancels deck B's pending load and play flag, unloads it and
                // clears its published status; switching on changes nothing else.
                if (!m.activo) {
                    carga_b_pendiente_ = false;
                    play_b_al_instalar_ = false;
                    soltar_pista(decks_.b);
                    decks_.b.descargar();
                    e.deck_b_cargado.store(false, R);
                    e.deck_b_reproduciendo.store(false, R);
                }
                progreso_rt("🎛️", "Motor Audio Real-Time", "Doble Bandeja: {}",
                            m.activo ? "ACTIVADA (Venue Lounge)" : "DESACTIVADA (Modo Purista Bit-Perfect)");
            },
            [&](C::CargarDeckB& m) {
                carga_b_pendiente_ = con_trabajador_;  // sin trabajador nada llegará
                // Unlike deck A, a deck-B load leaves play_b_al_instalar_ cleared.
                play_b_al_instalar_ = false;
                reenviar({PeticionPrecarga::CargarDeckB{m.indice, m.pista_id, std::move(m.ruta)}});
            },
            [&](C::TransporteDeckB& m) {
                auto& b = decks_.b;
                // Actions are compared as strings, and an unknown action does nothing.
                if (m.accion == "play") {
                    // Play while a load is pending also sets play_b_al_instalar_.
                    if (carga_b_pendiente_) play_b_al_instalar_ = true;
                    b.reproduciendo = true;
                    e.deck_b_reproduciendo.store(true, R);
                } else if (m.accion == "pause") {
                    play_b_al_instalar_ = false;
                    b.reproduciendo = false;
                    e.deck_b_reproduciendo.store(false, R);
                } else if (m.accion == "stop") {
                    play_b_al_instalar_ = false;
                    b.reproduciendo = false;
                    b.volver_al_inicio();
                    e.deck_b_reproduciendo.store(false, R);
                } else if (m.accion == "seek") {
                    // A seek without seconds is ignored.
                    if (m.segundos) b.posicionar(*m.segundos);
                }
            },
            [&](C::Crossfader& m) {
                decks_.crossfader = m.valor;
                e.crossfader.store(m.valor, R);
            },
            [&](C::FaderCanal& m) { decks_.fader[m.deck == 0 ? 0 : 1] = m.valor; },
            [&](C::FiltroLowSwap& m) { decks_.low_swap = m.activo; },
            [&](C::IsoladorDeck& m) { decks_.isolador[m.deck == 0 ? 0 : 1] = {m.graves, m.medios, m.agudos}; },
            [&](C::PitchDeck& m) { decks_.deck(m.deck).ratio = razon_pitch(m.porcentaje); },
            [&](C::KeylockDeck&) {},  // sin keylock: la velocidad siempre cambia el tono
            [&](C::FiltroFxDeck& m) {
                // Any deck number other than 0 selects the second filter slot, as with the faders
                // and isolators.
                disenar_filtro_deck(decks_.filtro[m.deck == 0 ? 0 : 1], m.valor, tasa_);
            },
            [&](C::LoopDeck& m) { decks_.deck(m.deck).accion_loop(texto_de(m.accion), tasa_); },
            [&](C::CueDeck& m) {
                decks_.deck(m.deck).volver_al_cue();
                // For deck A, play_a_al_instalar_ is cleared as well. For deck B, only the
                // published flag is cleared and play_b_al_instalar_ is left as it is.
                if (m.deck == 0) {
                    play_a_al_instalar_ = false;
                    e.reproduciendo.store(false, R);
                } else {
                    e.deck_b_reproduciendo.store(false, R);
                }
            },
            // --- locuciones ---
            [&](C::ReproducirLocucion& m) {
                Desecho anterior;
                // cargar returns the previous samples, which go to desechar so that their memory
                // is not released on the engine thread.
                anterior.muestras = locucion_.cargar(std::move(m.muestras));
                desechar(std::move(anterior));
                ducking_.bajar(tasa_);
                e.locucion_activa.store(true, R);
            },
            [&](C::DetenerLocucion&) {
                locucion_.detener();
                ducking_.subir(tasa_);
                e.locucion_activa.store(false, R);
            },
            [&](C::DuckingManual& m) {
                if (m.activo)
                    ducking_.bajar(tasa_);
                else
                    ducking_.subir(tasa_);
                // Manual ducking reports through the same locucion_activa flag as an announcement.
                e.locucion_activa.store(m.activo, R);
            },
            // --- sala y espacialidad ---
            [&](C::TopologiaSala& m) {
                cadena_.fijar_topologia(m.modo, m.vol_zona_b);
                e.topologia_sala.store(m.modo, R);
                // The zone-B volume is read back from the chain rather than copied from the
                // message, so the published value matches what the chain stored.
                e.vol_zona_b.store(cadena_.ajustes().ganancia_zona_b, R);
            },
            [&](C::ModoEspacial& m) {
                cadena_.fijar_modo_espacial(m.modo);
                // As with the zone-B volume, the published mode is the one the chain kept.
                e.modo_inmersivo.store(cadena_.espacial().modo, R);
            },
            [&](C::ParametrosEspaciales& m) { cadena_.fijar_parametros_espaciales(m.angulo, m.distancia, m.gamma); },
            // --- pre-escucha ---
            [&](C::CuePfl& m) {
                const std::string_view accion = texto_de(m.accion);
                auto& cue = decks_.cue;
                if (accion == "play") {
                    // Play with a path asks for a new cue-deck track; play without a path resumes
                    // only if something is already loaded, and otherwise does nothing.
                    if (m.ruta) {
                        reenviar({PeticionPrecarga::CargarCuePfl{m.pista_id, std::move(*m.ruta)}});
                    } else if (cue.cargado) {
                        cue.reproduciendo = true;
                        decks_.cue_render = true;
                        e.cue_activo.store(true, R);
                    }
                } else if (accion == "stop") {
                    // Stop and seek both flush the cue ring, so queued preview audio from before
                    // is not heard.
                    if (ctx_.anillo_cue) ctx_.anillo_cue->vaciar();
                    cue.reproduciendo = false;
                    decks_.cue_render = false;
                    e.cue_activo.store(false, R);
                } else if (accion == "seek") {
                    if (ctx_.anillo_cue) ctx_.anillo_cue->vaciar();
                    // A missing seconds value seeks to the start.
                    cue.posicionar(m.segundos.value_or(0.0));
                }
            },
            [&](C::ConfigurarCue& m) {
                decks_.cue_volumen = m.volumen;
                decks_.cue_mezcla = m.mezcla;
                decks_.cue_modo = m.modo;
                e.modo_ruteo_cue.store(m.modo, R);
            },
        },
        comando.v);
    // This runs after every command, so a change made by any branch reaches the published
    // bit-perfect state.
    publicar_bit_perfect();
    // Lo que aún guarda memoria de un mensaje (rutas, textos compartidos) se
    // destruye fuera del hilo del motor.
    if (comando.es<C::CargarDeckA>() || comando.es<C::CargarDeckB>() || comando.es<C::ProcesarDigicom>() ||
        comando.es<C::LoopDeck>() || comando.es<C::CuePfl>()) {
        // Moving the whole command into a Desecho sends whatever it still owns to desechar instead
        // of freeing it when this method returns.
        Desecho d;
        d.comando = std::move(comando);
        desechar(std::move(d));
    }
}

}  // namespace ridazer::motor
