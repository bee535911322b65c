#include "nucleo/arranque.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "comun/archivo_regular.h"
#include "comun/consola.h"
#include "comun/hilos.h"
#include "comun/texto_utf8.h"
#include "lib/ffmpeg/contenedor.h"
#include "locucion/estado_circadiano.h"
#include "locucion/vertebra_cortex_ia.h"
#include "mensajes/actividad.h"
#include "motor/consola_tiempo_real.h"
#include "motor/anillo_lockfree.h"
#include "motor/motor_audio_realtime/motor_audio_realtime.h"
#include "motor/salida_audio.h"
#include "motor/salida_audio_microfono.h"
#include "motor/topologia_silicio.h"
#include "biblioteca/consultas_ajustes.h"
#include "biblioteca/extractor_metadatos_flac.h"
#include "biblioteca/gestor_biblioteca.h"
#include "biblioteca/parser_cue.h"
#include "biblioteca/trabajadores.h"
#include "motor/precarga_worker.h"
#include "musica/cancionero/importacion.h"
#include "nucleo/enlaces_biblioteca.h"
#include "nucleo/enlaces_cancionero.h"
#include "nucleo/enlaces_lector_cd.h"
#include "nucleo/enlaces_megafonia.h"
#include "nucleo/enlaces_musica.h"
#include "nucleo/linea_comandos.h"
#include "nucleo/maquina_beta.h"
#include "nucleo/proceso.h"
#include "nucleo/ventana_principal.h"
#include "plataforma/asociaciones_escritorio.h"
#include "plataforma/ventana_web.h"
#include "enriquecedor/direcciones_web.h"
#include "enriquecedor/enriquecedor_biblioteca.h"
#include "enriquecedor/precarga_acordes.h"
#include "remoto/cache_albumes.h"
#include "remoto/organo_lirico_musical_letra.h"
#include "remoto/pagina_interfaz.h"
#include "plataforma/capa_dispositivos_audio.h"
#include "plataforma/procesos.h"
#include "plataforma/unidades_opticas.h"
#include "remoto/vertebra_remoto.h"

namespace ridazer::nucleo {

namespace {

constexpr std::uint64_t MUESTRAS_ANILLO = 65536;
// Valores del efecto vocal que deja el arranque.
constexpr float REVERB_VOCAL = 0.4f;
constexpr float DELAY_VOCAL_MS = 220.0f;
constexpr float FEEDBACK_VOCAL = 0.32f;

}  // namespace

void encolar_archivo_inicial(mensajes::ColaComandos& cola, const std::optional<std::string>& archivo) {
    if (!archivo) return;
    comun::linea_salida("📂 [Línea de Comandos / Windows Shell] Reproduciendo archivo solicitado: " +
                        comun::utf8_con_reemplazo(*archivo));
    mensajes::ComandoCola::Pista pista;
    pista.indice = 0;
    pista.ruta = mensajes::TextoCompartido(*archivo);
    mensajes::marcar_actividad();
    cola.empujar(std::move(pista));
    mensajes::marcar_actividad();
    cola.empujar(mensajes::ComandoCola::Transporte{"play"});
}

ContextoBucleUi crear_bucle_con_archivo(remoto::NervioSistema nervio, std::shared_ptr<mensajes::CanalMotor> motor,
                                        const std::optional<std::string>& archivo) {
    // Primero el contexto: su gobernador pone la actividad a cero al crearse.
    ContextoBucleUi ctx = crear_contexto_bucle_ui(nervio, std::move(motor), nullptr);
    encolar_archivo_inicial(*nervio.cola_comandos, archivo);
    return ctx;
}

std::optional<std::uint32_t> frecuencia_cabecera_archivo(const std::string& dada) {
    // Una pista de hoja CUE ("archivo#cue_NN") no es un archivo: suena el de su hoja.
    const std::string ruta = !comun::es_archivo_regular(dada) && biblioteca::es_ruta_virtual_cue(dada)
                                 ? biblioteca::archivo_de_ruta_virtual(dada)
                                 : dada;
    // Sólo un archivo regular: un FIFO o un dispositivo bloquearían al que lee.
    if (!comun::es_archivo_regular(ruta)) return std::nullopt;
    // Un FLAC la dice en su STREAMINFO: se sabe sin FFmpeg, que se carga la
    // primera vez que algo lo usa, y la sonda llega antes que la carga de la
    // pista (que sí lo espera) en vez de a la par.
    if (auto flac = biblioteca::leer_cabeceras_flac(ruta)) return flac->sample_rate;
    auto c = lib::ffmpeg::Contenedor::abrir(ruta);
    if (!c) return std::nullopt;
    auto flujo = c->flujo_audio_predeterminado();
    if (flujo) {
        if (auto f = c->parametros_audio(*flujo).frecuencia) return f;
    }
    // Algunas cabeceras sólo la dan tras leer el comienzo de los flujos.
    if (!c->leer_info_flujos()) return std::nullopt;
    flujo = c->flujo_audio_predeterminado();
    if (!flujo) return std::nullopt;
    return c->parametros_audio(*flujo).frecuencia;
}

ContextoIpc crear_contexto_ipc(const remoto::NervioSistema& nervio, std::uint32_t frecuencia_dispositivo) {
    ContextoIpc ctx;
    ctx.cola_comandos = nervio.cola_comandos;
    ctx.frecuencia_dispositivo_hz = frecuencia_dispositivo;
    ctx.acciones = crear_trabajador_acciones_ipc();
    ctx.servicios.abrir_en_sistema = [](const std::string& destino) {
        auto r = plataforma::abrir_con_escritorio(destino);
        if (!r) comun::aviso("⚠️", "Escritorio", r.error());
    };
    return ctx;
}

CortexIntenciones crear_cortex_intenciones() {
    CortexIntenciones c;
    c.ayuda_llm = [] { return locucion::generar_ayuda_llm(locucion::crear_cortex_ia()); };
    c.interpretar = [](std::string_view texto) -> comun::Resultado<std::string> {
        auto entradas = locucion::interpretar_intencion(locucion::crear_cortex_ia(), texto);
        if (!entradas) return comun::Fallo(entradas.error());
        return locucion::serializar_entradas_agenda(*entradas);
    };
    return c;
}

namespace {
std::atomic<int> g_senal_salida{0};
static_assert(std::atomic<int>::is_always_lock_free);

void anotar_senal(int senal) { g_senal_salida.store(senal); }
}  // namespace

void instalar_senales_de_salida() {
    struct sigaction sa{};
    sa.sa_handler = anotar_senal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int senal_de_salida() { return g_senal_salida.load(); }

int correr_bucle_sin_pantalla(ContextoBucleUi& ctx) {
    ControlBucle control;
    for (;;) {
        manejar_evento_ui(ctx, EventoUi{EventoUi::AntesDeEsperar{}, std::nullopt}, control);
        if (const int s = senal_de_salida(); s != 0) return s;
        if (control.salir) return 0;
        std::this_thread::sleep_until(control.despertar.value_or(std::chrono::steady_clock::now() + PERIODO_EJECUTOR));
    }
}

namespace {

// El bucle de la ventana: cada evento pasa al ejecutor; una señal de salida
// cierra el bucle en la pasada siguiente.
int correr_bucle_con_ventana(ContextoBucleUi& ctx, plataforma::VentanaWeb& ventana) {
    const std::uint64_t id = ventana.id();
    ventana.correr_bucle([&](const plataforma::EventoVentana& e, plataforma::ControlVentana& c) {
        EventoUi evento{EventoUi::Otro{}, id};
        if (std::holds_alternative<plataforma::EventoVentana::AntesDeEsperar>(e.tipo)) {
            evento.tipo = EventoUi::AntesDeEsperar{};
            evento.ventana.reset();
        } else if (const auto* r = std::get_if<plataforma::EventoVentana::Redimensionada>(&e.tipo)) {
            evento.tipo = EventoUi::Redimensionada{r->ancho, r->alto};
        } else {
            evento.tipo = EventoUi::CierrePedido{};
        }
        ControlBucle control;
        manejar_evento_ui(ctx, evento, control);
        c.salir = control.salir || senal_de_salida() != 0;
        c.despertar = control.despertar;
    });
    return senal_de_salida();
}

}  // namespace

int arrancar(int argc, char** argv) {
    // 1-2. Línea de órdenes e instancia única.
    const auto argumentos = argumentos_de(argc, argv);
    InicioProceso inicio = iniciar_linea_comandos(argumentos, crear_cortex_intenciones());
    if (inicio.salir) return *inicio.salir;

    // 3. Primera instancia: el verbo del escritorio sobre los archivos de audio,
    // en un hilo corto propio (una escritura y un programa externo) y callado.
    try {
        comun::lanzar_hilo_desacoplado("registro-escritorio", plataforma::registrar_asociaciones);
    } catch (const std::exception&) {
    }

    // Desde aquí SIGINT y SIGTERM terminan el bucle de la interfaz con orden.
    instalar_senales_de_salida();

    // 4-6. Ajustes de proceso, gancho de pánico y primer banner.
    preparar_proceso();
    const std::optional<std::filesystem::path> base_xdg = preparar_carpetas_programa(inicio.archivo);

    // Topología del procesador.
    const motor::TopologiaSilicio topologia = motor::detectar_pcore();
    motor::imprimir_banner_silicio(topologia);

    // Anillos de salida: principal (A) y pre-escucha (B).
    auto [productor_a, consumidor_a] = motor::crear_anillo_lockfree(MUESTRAS_ANILLO);
    auto [productor_b, consumidor_b] = motor::crear_anillo_lockfree(MUESTRAS_ANILLO);

    // Dispositivos de salida: su frecuencia es la de todo lo demás.
    auto abiertas = motor::abrir_salidas_audio(std::make_shared<motor::ConsumidorAnillo>(std::move(consumidor_a)),
                                               std::make_shared<motor::ConsumidorAnillo>(std::move(consumidor_b)),
                                               topologia.pcore_dac);
    if (!abiertas) {
        comun::linea_error("Fallo al despertar Do Zevovav: " + abiertas.error());
        return 0;
    }
    motor::SalidaAudio salida = std::move(abiertas).valor();
    const std::uint32_t frecuencia = salida.celdas.tasa_actual->load();
    banner_salida_arranque(DatosBannerSalida{salida.celdas.modo_exclusivo, salida.celdas.bit_perfect->load(),
                                             salida.celdas.buffer_frames, frecuencia});

    // Ecualizador maestro: plano (perfil 0) a la frecuencia del dispositivo;
    // el banner lee el registro que después se entrega al motor.
    motor::EcualizadorMaestro ecualizador = motor::crear_ecualizador_maestro(static_cast<float>(frecuencia));
    motor::aplicar_perfil_salida(ecualizador, motor::PerfilSalida::PlanoPuro);
    banner_ecualizador(motor::nombre_perfil_salida(static_cast<motor::PerfilSalida>(ecualizador.perfil)),
                       ecualizador.enlazado, ecualizador.ganancias_izquierda[3], ecualizador.ganancias_izquierda[17],
                       ecualizador.ganancias_izquierda[23]);

    // 11. Karaoke: su micrófono abre la entrada por defecto (con o sin ella el
    // arranque sigue) y entrega la voz a la frecuencia del motor. Aún no se
    // midió nada: la puntuación es la del nivel 0.
    motor::KaraokeMotor karaoke;
    karaoke.config = motor::crear_config_karaoke(motor::crear_entrada_microfono(salida.celdas.tasa_actual));
    {
        auto capa_microfono = plataforma::crear_capa_rtaudio(plataforma::api_audio_desde_entorno());
        (void)motor::abrir_microfono(karaoke.config.entrada, *capa_microfono);
    }
    karaoke.config.puntuacion = veredicto_karaoke(0.0f).first;
    banner_karaoke(karaoke.config.cancelar_voz, karaoke.config.insignia, karaoke.config.entrada.microfono_abierto,
                   karaoke.config.mensaje, 0.0f);

    // 12. Efecto vocal: celdas, líneas a la frecuencia del dispositivo y los
    // valores del arranque; el purificador lee las celdas.
    motor::CeldasFxVocal celdas_vocales = motor::crear_celdas_fx_vocal();
    karaoke.efecto = motor::crear_reverb_schroeder(celdas_vocales, static_cast<float>(frecuencia));
    celdas_vocales.reverb->store(REVERB_VOCAL);
    celdas_vocales.retardo_ms->store(DELAY_VOCAL_MS);
    celdas_vocales.realimentacion->store(FEEDBACK_VOCAL);
    karaoke.efecto.refrescar();
    banner_purificador(true, celdas_vocales.reverb->load(), celdas_vocales.retardo_ms->load(),
                       celdas_vocales.realimentacion->load());
    banner_insignia("FileteadoPorteno");

    // 13-14. Carpeta de música y biblioteca (con su hilo de sincronización).
    const std::filesystem::path carpeta_musica = biblioteca::carpeta_musica_predeterminada();
    biblioteca::OpcionesInicioBiblioteca opciones_biblioteca;
    opciones_biblioteca.ruta_base_datos = base_xdg;
    opciones_biblioteca.enlaces.sincronizar_carpeta_cancionero = musica::sincronizar_carpeta_cancionero;
    opciones_biblioteca.enlaces.invalidar_cache_albumes = remoto::invalidar_cache_albumes;
    auto iniciada = biblioteca::iniciar_biblioteca(carpeta_musica, std::move(opciones_biblioteca));
    if (!iniciada) {
        gancho_panico(iniciada.error());
        return 1;
    }
    std::shared_ptr<biblioteca::GestorCompartido> gestor = biblioteca::compartir_gestor(std::move(iniciada).valor());
    auto indice_pista = std::make_shared<std::atomic<std::uint64_t>>(0);
    {
        auto g = gestor->bloquear();
        std::optional<std::string> primera;
        if (const auto* lista = biblioteca::lista_activa(*g); lista && !lista->empty()) {
            const auto& p = lista->front();
            primera = p.artista.empty() && p.titulo.empty() ? p.ruta_archivo : p.artista + " - " + p.titulo;
        }
        banner_biblioteca(g->carpeta_musica.string(), biblioteca::cantidad_pistas_activas(*g), primera);
    }
    // 15. Enriquecedor: un hilo desacoplado con su propia referencia a la base.
    {
        std::shared_ptr<biblioteca::BaseDatosCompartida> base_enriquecedor;
        {
            auto g = gestor->bloquear();
            base_enriquecedor = g->base_datos;
        }
        enriquecedor::EntornoEnriquecedor entorno_enriquecedor;
        entorno_enriquecedor.direcciones = enriquecedor::direcciones_web_desde_entorno();
        if (auto r = enriquecedor::iniciar_enriquecedor(std::move(base_enriquecedor), std::move(entorno_enriquecedor));
            !r) {
            gancho_panico(r.error());
            return 1;
        }
    }

    // Bus, celdas del bucle y gobernador (dentro del contexto del bucle).
    remoto::NervioSistema nervio = remoto::crear_nervio_sistema();

    // Megafonía: dos hilos de locución con su cola acotada, el sonido a la frecuencia actual de la salida.
    std::shared_ptr<biblioteca::BaseDatosCompartida> base_ajustes;
    {
        auto g = gestor->bloquear();
        base_ajustes = g->base_datos;
    }
    const EnlacesMegafonia megafonia =
        crear_enlaces_megafonia(nervio, salida.celdas.tasa_actual, frecuencia, std::move(base_ajustes));

    // Archivo de la línea de órdenes: se ejecuta en la primera pasada.
    auto motor_canal = mensajes::crear_canal_motor();
    ContextoBucleUi ctx = crear_bucle_con_archivo(nervio, motor_canal, inicio.archivo);

    // Las dos miofibrillas de la máquina Beta.
    std::vector<std::unique_ptr<Miofibrilla>> miofibrillas;
    miofibrillas.push_back(std::make_unique<FaderMotorizado>());
    miofibrillas.push_back(std::make_unique<VumetroBalistico>());
    for (const auto& m : miofibrillas)
        comun::linea_salida(fmt::format("🧬 [Beta] Injertando Miofibrilla Fractal: '{}' al nervio motor.", m->nombre()));

    banner_beta(DatosBannerBeta{ctx.celdas.llamadas->load(), ctx.celdas.ultimo_us->load(), ctx.celdas.lentas->load(),
                                ctx.celdas.contador->load(), ctx.celdas.pureza->load(), ctx.celdas.rescates->load()});

    // Las unidades ópticas: las leen el servidor HTTP y el hilo del lector de CD.
    std::shared_ptr<plataforma::UnidadesOpticas> unidades_opticas = plataforma::crear_unidades_sistema();

    // Servidor HTTP desde el puerto 8443.
    remoto::EntradaServidorHttp entrada_http;
    entrada_http.puerto_base = remoto::PUERTO_BASE;
    entrada_http.cola_comandos = nervio.cola_comandos;
    entrada_http.indice_pista = indice_pista;
    entrada_http.eventos = nervio.receptor_eventos;
    entrada_http.biblioteca = acceso_biblioteca_http(gestor);
    entrada_http.servicios.metricas_circadianas = locucion::json_metricas_circadianas_hora;
    enlazar_megafonia_http(entrada_http.servicios, megafonia);
    // Las órdenes del lounge llegadas por "/api/comando" se atienden como las del
    // canal IPC; sólo empujan órdenes a la cola, así que bastan la cola y la frecuencia.
    entrada_http.servicios.orden_lounge = [cola = nervio.cola_comandos, frecuencia](const std::string& mensaje) {
        ContextoIpc c;
        c.cola_comandos = cola;
        c.frecuencia_dispositivo_hz = frecuencia;
        manejar_ipc(c, mensaje);
    };
    entrada_http.cancionero = acceso_cancionero_http(gestor);
    entrada_http.analisis = acceso_analisis_http(gestor);
    entrada_http.letras = std::make_shared<remoto::ServicioLetras>();
    entrada_http.letras->gestor = gestor;
    entrada_http.letras->opciones.direcciones = enriquecedor::direcciones_web_desde_entorno();
    entrada_http.lector_cd = acceso_lector_cd_http(unidades_opticas);
    auto remoto_iniciado = remoto::iniciar_servidor_http(std::move(entrada_http));
    if (!remoto_iniciado) {
        gancho_panico(remoto_iniciado.error());
        return 1;
    }
    remoto::EstadoRemoto estado_remoto = std::move(remoto_iniciado).valor();
    inicio.candado.registrar_puerto(estado_remoto.puerto);

    // 21-22. Canal de mensajes y motor.
    motor::ContextoMotor ctx_motor;
    ctx_motor.pcore_audio = topologia.pcore_audio;
    ctx_motor.pcore_dac = topologia.pcore_dac;
    ctx_motor.tasa_dispositivo = frecuencia;
    ctx_motor.ecualizador = std::move(ecualizador);
    ctx_motor.karaoke.emplace(std::move(karaoke));
    ctx_motor.anillo_principal.emplace(std::move(productor_a));
    ctx_motor.anillo_cue.emplace(std::move(productor_b));
    ctx_motor.cue_abierta = salida.cue_abierta;
    ctx_motor.salida_cue_abierta = salida.celda_cue_abierta;
    ctx_motor.comandos = motor_canal;
    ctx_motor.indice_pista = indice_pista;
    ctx_motor.salida_movil = estado_remoto.salida_movil;
    motor::PreparacionAcordes preparar_acordes = [gestor, d = enriquecedor::direcciones_web_desde_entorno()](
                                                     const std::filesystem::path& ruta, std::int64_t pista_id,
                                                     std::uint64_t indice) {
        enriquecedor::hilo_precarga_acordes(ruta, gestor, pista_id, indice, d);
    };
    ctx_motor.lanzar_precarga = motor::lanzador_precarga(
        motor::ContextoPrecarga{resolutor_pistas(gestor), indice_pista, {}, std::move(preparar_acordes)});
    ctx_motor.blindar = [](std::uint64_t nucleo, std::string_view etiqueta)
        -> comun::Resultado<std::shared_ptr<void>> {
        return std::shared_ptr<void>(std::make_shared<motor::BlindajeHilo>(motor::blindar_hilo_audio(nucleo, etiqueta)));
    };
    std::shared_ptr<motor::EstadoMotorAudio> estado_motor = motor::lanzar_hilo_audio(std::move(ctx_motor));

    // Control remoto.
    DatosBannerRemoto remoto_banner;
    remoto_banner.ip_lan = estado_remoto.ip_lan;
    remoto_banner.puerto = estado_remoto.puerto;
    if (estado_remoto.sonda) {
        std::lock_guard<std::mutex> g(estado_remoto.sonda->mutex);
        remoto_banner.ip_malla = estado_remoto.sonda->sonda.ip_malla;
        remoto_banner.nombre_malla = estado_remoto.sonda->sonda.nombre_malla;
        remoto_banner.nombre_equipo = estado_remoto.sonda->sonda.nombre_equipo;
    }
    const bool hay_pantalla = plataforma::iniciar_pantalla();
    banner_remoto(remoto_banner, hay_pantalla);

    // 24-27. Ventana, página y vista web con el manejador IPC. Sin pantalla el
    // programa sigue sin ventana y la página se sirve sólo por HTTP.
    ContextoIpc contexto_ipc = crear_contexto_ipc(nervio, frecuencia);
    enlazar_servicios_biblioteca(contexto_ipc.servicios, gestor);
    enlazar_megafonia_ipc(contexto_ipc.servicios, megafonia);
    enlazar_acordes_ipc(contexto_ipc.servicios);
    std::unique_ptr<plataforma::VentanaWeb> ventana;
    if (hay_pantalla) {
        plataforma::ConfigVentanaWeb config;
        config.puerto = estado_remoto.puerto;
        std::optional<remoto::ResumenBiblioteca> resumen;
        {
            auto g = gestor->bloquear();
            resumen = remoto::ResumenBiblioteca{g->carpeta_musica.string(), biblioteca::cantidad_pistas_activas(*g)};
        }
        config.pagina_memoria = pagina_inicial_inyectada(estado_remoto.puerto, resumen);
        config.carpeta_datos = plataforma::carpeta_datos_web();
        config.manejador_ipc = [&contexto_ipc](std::string_view mensaje) { manejar_ipc(contexto_ipc, mensaje); };
        auto creada = plataforma::VentanaWeb::crear(std::move(config));
        if (!creada) {
            gancho_panico(creada.error());
            return 1;
        }
        ventana = std::move(creada).valor();
        lineas_ventana_activa();
    }

    // 28-30. Máquina Beta, afinador y el contexto del bucle.
    ctx.estado_motor = estado_motor;
    ctx.salida_movil = estado_remoto.salida_movil;
    ctx.telemetria = estado_remoto.telemetria;
    ctx.salida.emplace(std::move(salida));
    ctx.biblioteca = biblioteca_ui(gestor);
    ctx.servicios.frecuencia_de_archivo = frecuencia_cabecera_archivo;
    enlazar_lector_cd(ctx.servicios, unidades_opticas);
    enlazar_acordes_ejecutor(ctx.servicios);
    ctx.rasgueos = crear_trabajador_rasgueos();
    ctx.servicios.hilo_reescaneo = [gestor, cola = nervio.cola_comandos](std::string ruta, std::string texto) {
        biblioteca::hilo_reescaneo_biblioteca(gestor, cola, ruta, std::move(texto));
    };
    ctx.servicios.hilo_correccion_digicom = [gestor, cola = nervio.cola_comandos](
                                                std::uint64_t indice, std::optional<std::int64_t> id, std::string t,
                                                std::string a, std::string al) {
        biblioteca::hilo_correccion_digicom(gestor, cola, indice, id, std::move(t), std::move(a), std::move(al));
    };
    ctx.servicios.abrir_microfono = [capa = std::shared_ptr<plataforma::CapaDispositivosAudio>()](
                                        motor::EntradaMicrofono& e) mutable -> comun::Resultado<std::string> {
        if (!capa) capa = plataforma::crear_capa_rtaudio(plataforma::api_audio_desde_entorno());
        return motor::abrir_microfono(e, *capa);
    };
    if (ventana) ctx.ventana = std::make_shared<VentanaPrincipal>(*ventana);
    ctx.ultima_ejecucion = std::chrono::steady_clock::now();

    const int senal = ventana ? correr_bucle_con_ventana(ctx, *ventana) : correr_bucle_sin_pantalla(ctx);
    if (senal != 0)
        comun::linea_salida(fmt::format("👋 [Do Zevovav] {} recibida: cerrando el reproductor.",
                                        senal == SIGINT ? "SIGINT" : "SIGTERM"));

    // Nada más se detiene ni se espera: los hilos terminan con el proceso.
    // Salvo las acciones de la página: la que está en curso (una escritura en
    // la base) termina; las pendientes se descartan.
    if (contexto_ipc.acciones) contexto_ipc.acciones->cerrar();
    // Lo que los hilos de tiempo real dejaron en su cola de consola se imprime antes.
    motor::vaciar_consola_rt();
    std::fflush(stdout);
    std::fflush(stderr);
    plataforma::terminar_procesos_hijos();
    std::_Exit(0);
}

}  // namespace ridazer::nucleo
