#include "motor/motor_audio_realtime/motor.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "comun/hilos.h"
#include "motor/consola_tiempo_real.h"
#include "motor/precarga_ram/precarga_ram.h"

namespace ridazer::motor {

namespace {
constexpr auto PLAZO_DECODIFICADOR = std::chrono::milliseconds(5);

inline float recortar(float v) {
    if (!(v >= -1.0f)) return v != v ? 0.0f : -1.0f;
    return v > 1.0f ? 1.0f : v;
}
}  // namespace

std::uint64_t tamano_bloque(std::uint64_t llenado) {
    const std::uint64_t falta = llenado >= LLENADO_OBJETIVO ? 0 : LLENADO_OBJETIVO - llenado;
    return std::clamp(falta, BLOQUE_MINIMO, BLOQUE_MAXIMO);
}

std::size_t copiar_instantanea_motor(EstadoMotorAudio& estado, std::span<float> destino, std::size_t n) {
    std::unique_lock<std::mutex> g(estado.cerrojo_instantanea, std::try_to_lock);
    if (!g.owns_lock()) return 0;
    const std::size_t k = std::min({n, MUESTRAS_INSTANTANEA, destino.size()});
    std::memcpy(destino.data(), estado.instantanea.data(), k * sizeof(float));
    return k;
}

MotorAudio::MotorAudio(ContextoMotor contexto, std::shared_ptr<EstadoMotorAudio> estado)
    : ctx_(std::move(contexto)),
      estado_(std::move(estado)),
      tasa_(ctx_.tasa_dispositivo),
      peticiones_(std::make_shared<CanalPeticionesPrecarga>()),
      cadena_(ctx_.tasa_dispositivo, std::move(ctx_.ecualizador), std::move(ctx_.karaoke)) {
    if (!ctx_.comandos) ctx_.comandos = mensajes::crear_canal_motor();
    // Lo que el motor encola va marcado con su frecuencia: un stream de otra no lo toca.
    ctx_.anillo_principal->marcar_tasa(tasa_);
    if (ctx_.anillo_cue) ctx_.anillo_cue->marcar_tasa(tasa_);
    if (!ctx_.en_marcha) ctx_.en_marcha = std::make_shared<std::atomic<bool>>(true);
    ultima_publicacion_ = std::chrono::steady_clock::now();
    // Estado inicial de la mezcla: todo deck A, faders a 1, low-swap activo,
    // pre-escucha a volumen 1 y mezcla 0,5, enrutada a su salida si existe.
    decks_.cue_abierta = ctx_.cue_abierta;
    decks_.cue_modo = ctx_.cue_abierta ? 1 : 0;
    estado_->modo_ruteo_cue.store(decks_.cue_modo, std::memory_order_relaxed);
}

MotorAudio::~MotorAudio() {
    if (peticiones_) peticiones_->cerrar();
}

void MotorAudio::arrancar_precarga() {
    respuestas_ = std::make_shared<CanalPistasPrecargadas>(ctx_.comandos->despertador());
    if (!ctx_.lanzar_precarga) return;
    con_trabajador_ = true;
    ctx_.lanzar_precarga(peticiones_, respuestas_);
}

void MotorAudio::reenviar(PeticionPrecarga peticion) {
    if (con_trabajador_) peticiones_->enviar(std::move(peticion));
}

void MotorAudio::desechar(Desecho d) {
    if (!peticiones_->desechar(d)) ++desechos_en_motor_;  // se destruye aquí: el canal está lleno
}

void MotorAudio::avanzar_digicom() {
    if (digicom_.terminado()) {
        if (n_digicom_pendientes_ == 0 || !decks_.a.pista) return;
        digicom_ = TrabajoDigicom::de_operacion(*decks_.a.pista, digicom_pendientes_[0]);
        for (std::size_t i = 1; i < n_digicom_pendientes_; ++i) digicom_pendientes_[i - 1] = digicom_pendientes_[i];
        --n_digicom_pendientes_;
    }
    digicom_.avanzar(PRESUPUESTO_DIGICOM);
    decks_.a.invalidar_ventana();  // que lo reescrito se oiga ya
    publicar_bit_perfect();        // las muestras del deck A ya no son las del archivo
}

void MotorAudio::cancelar_digicom() {
    digicom_.cancelar();
    n_digicom_pendientes_ = 0;
}

void MotorAudio::soltar_pista(EstadoDeck& deck) {
    if (&deck == &decks_.a) cancelar_digicom();
    if (!deck.pista && !deck.datos.muestras && deck.datos.ruta.empty()) return;
    Desecho d;
    d.pista = std::move(deck.pista);
    d.datos = std::move(deck.datos);
    desechar(std::move(d));
}

std::uint64_t MotorAudio::llenado() const {
    const auto& p = *ctx_.anillo_principal;
    return p.capacidad() - p.libres();
}

namespace {
// Duración publicada de un deck: la declarada, o los segundos ya en RAM
// cuando el archivo no declara ninguna.
float duracion_publicada(const EstadoDeck& d) {
    if (!d.cargado) return 0.0f;
    const DatosPistaMotor& x = d.datos;
    if (x.duracion_segundos > 0.0 || !x.muestras || x.tasa == 0) return static_cast<float>(x.duracion_segundos);
    const double s = static_cast<double>(x.muestras->decodificadas()) / 2.0 / x.tasa - x.offset_segundos;
    return static_cast<float>(s > 0.0 ? s : 0.0);
}
}  // namespace

bool MotorAudio::algo_puede_sonar() const { return decks_.alguno_suena() || locucion_.cargada(); }

void MotorAudio::actualizar_bit_perfect_deck_a() {
    if (!decks_.a.cargado) return;
    // Una pista con pérdida nunca es bit-perfect, tampoco al recalcularse
    // por el interruptor exclusivo o por un cambio de tasa.
    bit_perfect_pista_ = estado_->modo_exclusivo.load(std::memory_order_relaxed) && decks_.a.datos.tasa == tasa_ &&
                         !decks_.a.datos.lossy;
    publicar_bit_perfect();
}

void MotorAudio::publicar_bit_perfect() {
    const EstadoDeck& a = decks_.a;
    // Sin pista, la tasa no cuenta (la parte de la pista guarda la última).
    const bool paso_uno = a.cargado ? lectura_directa(a, tasa_) : std::fabs(a.ratio - 1.0) < 0.0001;
    // DIGICOM reescribe las muestras del deck A en RAM: hasta otra carga ya no son las del archivo.
    const bool muestras_del_archivo = !a.pista || !a.pista->muestras || !a.pista->muestras->reescrita();
    const bool deck_a_intacto =
        paso_uno && muestras_del_archivo && decks_.fader[0] == 1.0f && !decks_.filtro[0].activo;
    const bool cue_aparte = !decks_.cue_render || (decks_.cue_modo == 1 && decks_.cue_abierta);
    // Sin ducking: ni atenuación ni rampa (una bajada recién pedida aún da 1).
    const bool sin_ducking = ducking_.estado() == Ducking::Estado::Ninguno;
    estado_->bit_perfect.store(bit_perfect_pista_ && deck_a_intacto && cue_aparte && sin_ducking &&
                                   cadena_.intacta(1.0f, decks_.doble_bandeja),
                               std::memory_order_relaxed);
}

void MotorAudio::cerrar_salida_cue() {
    constexpr auto R = std::memory_order_relaxed;
    ctx_.cue_abierta = decks_.cue_abierta = false;
    decks_.cue.reproduciendo = false;
    decks_.cue_render = false;
    if (decks_.cue_modo == 1) decks_.cue_modo = 0;
    estado_->cue_activo.store(false, R);
    estado_->modo_ruteo_cue.store(decks_.cue_modo, R);
    publicar_bit_perfect();
}

// --- instalación ---------------------------------------------------------------

void MotorAudio::carga_deck_a_fallida(std::uint64_t secuencia) {
    if (secuencia != secuencia_deck_a_) return;  // hay otra carga más reciente en camino
    carga_a_pendiente_ = false;
    play_a_al_instalar_ = true;
    if (ctx_.indice_pista) ctx_.indice_pista->store(indice_instalado_, std::memory_order_relaxed);
    estado_->pista_id.store(pista_id_instalada_, std::memory_order_relaxed);
}

void MotorAudio::instalar(PistaPrecargada p) {
    if (p.fallida) {
        if (p.destino == DESTINO_DECK_A) carga_deck_a_fallida(p.secuencia);
        if (p.destino == DESTINO_DECK_B) carga_b_pendiente_ = play_b_al_instalar_ = false;
        return;
    }
    if (p.destino > DESTINO_CUE || !p.pista) {  // respuesta acompañante: se suelta sin leer
        desechar(Desecho{std::move(p.pista), std::move(p.datos), {}, std::nullopt});
        return;
    }
    // El trabajador ya preparó los datos; una respuesta hecha a mano puede no traerlos.
    DatosPistaMotor datos = p.datos.muestras ? std::move(p.datos) : datos_pista_motor(*p.pista);
    instalar_con_datos(std::move(p.pista), std::move(datos), p.indice, p.pista_id, p.destino, p.secuencia);
}

void MotorAudio::instalar_con_datos(std::shared_ptr<PistaEnRam> pista, DatosPistaMotor datos,
                                    std::uint64_t indice, std::int64_t pista_id, std::uint8_t destino,
                                    std::optional<std::uint64_t> secuencia) {
    if (destino > DESTINO_CUE) {
        desechar(Desecho{std::move(pista), std::move(datos), {}, std::nullopt});
        return;
    }
    auto& e = *estado_;
    constexpr auto R = std::memory_order_relaxed;
    progreso_rt("▶", "Arranque Instantáneo", "Pista activa: {} ({:.2f} MB | {:.1f} LUFS | offset {:.2f}s)", datos.ruta,
                datos.tamano_mb, datos.sonoridad_db, datos.offset_segundos);
    if (destino == DESTINO_DECK_A) {
        if (ctx_.indice_pista) ctx_.indice_pista->store(indice, R);
        e.pista_id.store(pista_id, R);
        indice_instalado_ = indice;
        pista_id_instalada_ = pista_id;
        // Sólo la respuesta a la última carga pedida la da por llegada.
        if (!secuencia || (*secuencia != 0 && *secuencia == secuencia_deck_a_)) carga_a_pendiente_ = false;
        e.es_lossy.store(datos.lossy, R);
        cadena_.reiniciar_resampler(datos.tasa, tasa_);
        bit_perfect_pista_ = e.modo_exclusivo.load(R) && datos.tasa == tasa_ && !datos.lossy;
        soltar_pista(decks_.a);
        decks_.a.instalar(std::move(pista), std::move(datos));
        // Arranca salvo que tras pedirla llegara una pausa (o parada) sin "play" detrás.
        decks_.a.reproduciendo = play_a_al_instalar_;
        e.reproduciendo.store(play_a_al_instalar_, R);
        e.fin_de_pista.store(false, R);
        if (!carga_a_pendiente_) play_a_al_instalar_ = true;
    } else if (destino == DESTINO_DECK_B) {
        e.es_lossy.store(datos.lossy, R);
        soltar_pista(decks_.b);
        decks_.b.instalar(std::move(pista), std::move(datos));
        const float duracion = duracion_publicada(decks_.b);
        // Espera su "play", salvo que llegara mientras se cargaba.
        decks_.b.reproduciendo = play_b_al_instalar_;
        carga_b_pendiente_ = play_b_al_instalar_ = false;
        decks_.doble_bandeja = true;
        e.modo_doble_bandeja.store(true, R);
        e.deck_b_cargado.store(true, R);
        e.deck_b_reproduciendo.store(decks_.b.reproduciendo, R);
        e.deck_b_duracion.store(duracion, R);
        e.deck_b_tiempo.store(0.0f, R);
    } else {
        soltar_pista(decks_.cue);
        decks_.cue.instalar(std::move(pista), std::move(datos));
        const float duracion = duracion_publicada(decks_.cue);
        decks_.cue.reproduciendo = true;
        decks_.cue_render = true;
        e.cue_activo.store(true, R);
        e.cue_pista_id.store(pista_id, R);
        e.cue_duracion.store(duracion, R);
        e.cue_tiempo.store(0.0f, R);
    }
    publicar_bit_perfect();
}

// --- render --------------------------------------------------------------------

void MotorAudio::volcar_preparacion() {
    if (n_prep_ == 0) return;
    ctx_.anillo_principal->empujar(std::span<const float>(prep_principal_.data(), n_prep_));
    if (prep_cue_usada_ && ctx_.cue_abierta && ctx_.anillo_cue)
        ctx_.anillo_cue->empujar(std::span<const float>(prep_cue_.data(), n_prep_));
    n_prep_ = 0;
    prep_cue_usada_ = false;
}

std::size_t MotorAudio::renderizar_bloque(std::size_t muestras) {
    const std::size_t cuadros = muestras / 2;
    std::size_t hechos = 0;
    preparar_bloque_mezcla(decks_);
    for (; hechos < cuadros; ++hechos) {
        CuadroDecks d = leer_y_mezclar_decks(decks_, tasa_, cadena_.resampler_deck_a());
        if (!d.alguno() && !locucion_.cargada()) break;

        // Locución sobre la música atenuada (la locución no se atenúa).
        const float g = ducking_.avanzar();
        float ll = 0.0f, lr = 0.0f;
        bool agotada = false;
        const bool con_locucion = locucion_.siguiente(ll, lr, agotada);
        if (agotada) {
            estado_->locucion_activa.store(false, std::memory_order_relaxed);
            ducking_.subir(tasa_);
        }
        float l = g * d.musica.l;
        float r = g * d.musica.r;
        if (con_locucion) {
            l += ll;
            r += lr;
        }

        cadena_.procesar(l, r, g, decks_.doble_bandeja);
        ParEstereo principal{l, r};
        ParEstereo cue{};
        const bool con_topologia = enrutar_cue(decks_, d, principal, cue);
        cadena_.sala_y_espacial(principal.l, principal.r, con_topologia);
        cadena_.medir_pico(principal.l, principal.r);

        historia_[pos_historia_] = principal.l;
        historia_[pos_historia_ + 1] = principal.r;
        pos_historia_ = (pos_historia_ + 2) % MUESTRAS_HISTORIA;

        prep_principal_[n_prep_] = recortar(principal.l);
        prep_principal_[n_prep_ + 1] = recortar(principal.r);
        prep_cue_[n_prep_] = cue.l;
        prep_cue_[n_prep_ + 1] = cue.r;
        prep_cue_usada_ = prep_cue_usada_ || decks_.cue_render;
        n_prep_ += 2;
        if (n_prep_ == MUESTRAS_PREPARACION) volcar_preparacion();
    }
    volcar_preparacion();
    if (hechos > 0) rendero_en_periodo_ = true;
    return hechos * 2;
}

// --- publicación -------------------------------------------------------------------

void MotorAudio::publicar() {
    auto& e = *estado_;
    constexpr auto R = std::memory_order_relaxed;
    const bool suena = algo_puede_sonar();
    if (suena) {
        // Las últimas 1.024 muestras de la historia, en orden.
        for (std::size_t i = 0; i < MUESTRAS_INSTANTANEA; ++i)
            fuente_instantanea_[i] = historia_[(pos_historia_ + MUESTRAS_HISTORIA - MUESTRAS_INSTANTANEA + i) %
                                               MUESTRAS_HISTORIA];
    } else {
        historia_.fill(0.0f);
        fuente_instantanea_.fill(0.0f);
    }
    if (!rendero_en_periodo_) cadena_.medir_pico_bloque(fuente_instantanea_);
    MedidasSalida m = cadena_.tomar_medidas();
    if (!suena) m.pico_l = m.pico_r = 0.0f;
    if (!rendero_en_periodo_) m.graves = m.medios = m.agudos = 0.0f;
    rendero_en_periodo_ = false;

    e.pico_l.store(m.pico_l, R);
    e.pico_r.store(m.pico_r, R);
    e.graves.store(m.graves, R);
    e.medios.store(m.medios, R);
    e.agudos.store(m.agudos, R);
    e.tiempo.store(static_cast<float>(decks_.a.segundos()), R);
    e.duracion.store(duracion_publicada(decks_.a), R);
    e.reproduciendo.store(decks_.a.reproduciendo, R);
    e.muestras_en_cola.store(llenado(), R);
    e.fin_de_pista.store(decks_.a.terminada && !carga_a_pendiente_, R);

    {
        std::unique_lock<std::mutex> g(e.cerrojo_instantanea, std::try_to_lock);
        if (g.owns_lock()) e.instantanea = fuente_instantanea_;
    }

    if (decks_.doble_bandeja) {
        e.deck_b_tiempo.store(static_cast<float>(decks_.b.segundos()), R);
        e.deck_b_duracion.store(duracion_publicada(decks_.b), R);
        e.deck_b_reproduciendo.store(decks_.b.reproduciendo, R);
    }
    if (decks_.cue_render) {
        e.cue_tiempo.store(static_cast<float>(decks_.cue.segundos()), R);
        e.cue_duracion.store(duracion_publicada(decks_.cue), R);
        if (!decks_.cue.reproduciendo) {
            e.cue_activo.store(false, R);
            decks_.cue_render = false;
        }
    }
    e.ducking_factor.store(ducking_.ganancia(), R);
    publicar_bit_perfect();
    ultima_publicacion_ = std::chrono::steady_clock::now();
}

// --- bucle ---------------------------------------------------------------------------

MotorAudio::Pasada MotorAudio::pasada() {
    Pasada p;
    if (!ctx_.en_marcha->load(std::memory_order_relaxed)) {
        p.seguir = false;
        return p;
    }
    if (respuestas_)
        while (auto r = respuestas_->intentar_recibir()) instalar(std::move(*r));
    while (auto c = ctx_.comandos->intentar_recibir()) aplicar(std::move(*c));
    if (ctx_.cue_abierta && ctx_.salida_cue_abierta && !ctx_.salida_cue_abierta->load(std::memory_order_relaxed))
        cerrar_salida_cue();
    cadena_.atender_microfono();

    const bool movil = ctx_.salida_movil && ctx_.salida_movil->load(std::memory_order_relaxed);
    const bool puede = algo_puede_sonar();
    const std::uint64_t libres = ctx_.anillo_principal->libres();
    std::uint64_t llen = llenado();
    if (!movil && puede && libres >= BLOQUE_MINIMO && llen < LLENADO_OBJETIVO)
        p.muestras = renderizar_bloque(static_cast<std::size_t>(tamano_bloque(llen)));
    // Una locución que acabó con todo parado deja su rampa de subida a medias
    // (sólo avanza con cada cuadro que suena): en reposo termina aquí.
    if (!algo_puede_sonar()) ducking_.terminar_rampa();

    if (digicom_en_curso()) avanzar_digicom();

    if (std::chrono::steady_clock::now() - ultima_publicacion_ >= PERIODO_PUBLICACION) publicar();

    llen = llenado();
    if (p.muestras > 0) {
        p.espera = llen < LLENADO_OBJETIVO ? Espera::Ceder : Espera::Dormir1ms;
    } else if (!movil && puede && llen >= LLENADO_OBJETIVO) {
        p.espera = Espera::Dormir1ms;  // vamos por delante del dispositivo
    } else {
        // Nada que renderizar (sin pista, en pausa, salida móvil, o el
        // decodificador aún no llegó): dormir hasta un aviso en vez de girar.
        // Sólo un deck con pista que espera a su decodificador se reintenta
        // pronto; lo demás cambia únicamente con un mensaje o una pista
        // instalada (que despiertan al motor) o con la salida móvil, que se
        // mira en cada publicación.
        p.espera = Espera::Reposo;
        p.reintentar_pronto = !movil && decks_.alguno_suena_con_pista();
    }
    if (digicom_en_curso() && p.espera == Espera::Reposo) p.espera = Espera::Dormir1ms;
    return p;
}

void MotorAudio::esperar(const Pasada& p) {
    switch (p.espera) {
        case Espera::Ceder:
            std::this_thread::yield();
            break;
        case Espera::Dormir1ms:
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            break;
        case Espera::Reposo: {
            // Con algo que podría sonar (decodificador atrasado) se reintenta
            // pronto; si no, hasta la siguiente publicación o un aviso.
            auto plazo = std::chrono::duration_cast<std::chrono::microseconds>(
                PERIODO_PUBLICACION - (std::chrono::steady_clock::now() - ultima_publicacion_));
            if (p.reintentar_pronto) plazo = std::min<std::chrono::microseconds>(plazo, PLAZO_DECODIFICADOR);
            plazo = std::max<std::chrono::microseconds>(plazo, std::chrono::milliseconds(1));
            ctx_.comandos->despertador()->esperar(plazo);
            break;
        }
    }
}

void hilo_motor_tiempo_real(ContextoMotor contexto, std::shared_ptr<EstadoMotorAudio> estado) {
    clockid_t reloj{};
    if (pthread_getcpuclockid(pthread_self(), &reloj) == 0) {
        estado->reloj_cpu_hilo.store(reloj);
        estado->reloj_cpu_listo.store(true);
    }
    std::shared_ptr<void> guarda;
    if (contexto.blindar) {
        auto r = contexto.blindar(contexto.pcore_audio, "Motor Síntesis / DSP");
        if (r.ok()) {
            guarda = std::move(r.valor());
            progreso_rt("🚀", "Motor Audio Real-Time", "Hilo soberano iniciado e inmunizado en P-Core #{}",
                        contexto.pcore_audio);
        } else {
            aviso_rt("⚠️", "Motor Audio Real-Time", "Aviso al blindar hilo: {}", r.error());
        }
    }
    {
        MotorAudio motor(std::move(contexto), estado);
        motor.arrancar_precarga();
        for (;;) {
            auto p = motor.pasada();
            if (!p.seguir) break;
            motor.esperar(p);
        }
        progreso_rt("🛑", "Motor Audio Real-Time", "Hilo de audio finalizado limpiamente.");
    }
    guarda.reset();
    estado->hilo_terminado.store(true);
}

std::shared_ptr<EstadoMotorAudio> lanzar_hilo_audio(ContextoMotor contexto) {
    auto estado = std::make_shared<EstadoMotorAudio>();
    estado->pcore_audio.store(contexto.pcore_audio);
    estado->pcore_dac.store(contexto.pcore_dac);
    estado->dac_sr.store(contexto.tasa_dispositivo);
    estado->modo_ruteo_cue.store(contexto.cue_abierta ? 1 : 0);
    if (!contexto.en_marcha) contexto.en_marcha = std::make_shared<std::atomic<bool>>(true);
    arrancar_impresor_consola_rt();
    try {
        // El contexto lleva el micrófono del karaoke (sólo movible): viaja en una caja.
        auto caja = std::make_shared<ContextoMotor>(std::move(contexto));
        comun::lanzar_hilo_desacoplado("la-ridazer-pcore-audio", [caja, estado]() mutable {
            hilo_motor_tiempo_real(std::move(*caja), estado);
        });
    } catch (const std::exception&) {
        throw std::runtime_error("Fallo al spawnear hilo de audio en tiempo real");
    }
    return estado;
}

}  // namespace ridazer::motor
