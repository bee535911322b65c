// Salidas de audio sobre una capa de dispositivos falsa: inventario, banner,
// respaldo, pre-escucha, función de datos, toma visual y conmutación de reloj.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "comun/consola.h"
#include "motor/consola_tiempo_real.h"
#include "motor/salida_audio.h"
#include "motor/anillos_salida_prueba.h"
#include "motor/salida_capa_falsa.h"

using namespace ridazer;
using namespace ridazer::motor;
using ridazer::comun::CapturaConsola;
using ridazer::comun::Flujo;
using ridazer::pruebas::CapaFalsa;
using ridazer::pruebas::configs_de;
using ridazer::pruebas::DispositivoFalso;
using ridazer::pruebas::FlujoFalso;

namespace {

using ridazer::pruebas::Anillos;

// La primera llamada de la salida principal blinda su hilo: se sirve desde un
// hilo aparte para no fijar el hilo de la prueba.
std::vector<float> servir(FlujoFalso* f, std::size_t frames) {
    std::vector<float> r;
    std::thread t([&] { r = f->servir(frames); });
    t.join();
    return r;
}

std::size_t lineas_con(const CapturaConsola& c, std::string_view fragmento) {
    std::size_t n = 0;
    for (const auto& l : c.lineas())
        if (l.texto.find(fragmento) != std::string::npos) ++n;
    return n;
}

std::vector<std::string> errores_de(const CapturaConsola& c) {
    std::vector<std::string> r;
    for (const auto& l : c.lineas())
        if (l.flujo == Flujo::Error) r.push_back(l.texto);
    return r;
}

std::size_t lineas_con_evento(const std::vector<std::string>& eventos, std::string_view fragmento) {
    std::size_t n = 0;
    for (const auto& e : eventos)
        if (e.find(fragmento) != std::string::npos) ++n;
    return n;
}

std::size_t columnas(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::shared_ptr<CapaFalsa> capa_dos_dispositivos() {
    auto capa = std::make_shared<CapaFalsa>();
    DispositivoFalso a{"Altavoces HDMI", configs_de({44100, 48000}, 2, plataforma::FormatoMuestra::I16)};
    a.defecto = plataforma::ConfigFlujo{2, 48000};
    DispositivoFalso b{"Interfaz Principal", configs_de({192000, 44100, 96000, 44100}, 6)};
    b.configs.push_back({2, 48000, 48000, plataforma::FormatoMuestra::I32});
    b.configs.push_back({2, 44100, 44100, plataforma::FormatoMuestra::F32});
    b.defecto = plataforma::ConfigFlujo{6, 96000};
    capa->dispositivos = {a, b};
    capa->defecto_salida = "Interfaz Principal";
    return capa;
}

}  // namespace

TEST(SalidaAudio, ElDispositivoPorDefectoGanaAunqueVengaDespuesYElStreamEsEstereo) {
    auto capa = capa_dos_dispositivos();
    Anillos an;
    CapturaConsola consola;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6, capa);
    ASSERT_TRUE(r.ok());
    const auto& s = *r;
    EXPECT_EQ(s.info.nombre, "Interfaz Principal");
    EXPECT_EQ(s.info.tasas, (std::vector<std::uint32_t>{44100, 48000, 96000, 192000}));
    EXPECT_EQ(s.info.tasa, 96000u);
    EXPECT_EQ(s.info.canales, 6);
    EXPECT_TRUE(s.info.alta_resolucion);
    EXPECT_EQ(s.info.buffer_frames, 256u);
    ASSERT_EQ(s.info.dispositivos.size(), 2u);
    EXPECT_FALSE(s.info.dispositivos[0].es_defecto);
    EXPECT_EQ(s.info.dispositivos[0].formatos, (std::vector<std::string>{"I16"}));
    EXPECT_FALSE(s.info.dispositivos[0].alta_resolucion);
    EXPECT_TRUE(s.info.dispositivos[1].es_defecto);
    EXPECT_EQ(s.info.dispositivos[1].formatos, (std::vector<std::string>{"F32", "I32"}));
    EXPECT_EQ(s.info.dispositivos[1].tasa_defecto, 96000u);
    // La salida principal va en estéreo aunque el dispositivo prefiera 6 canales.
    auto* principal = capa->flujo_en("Interfaz Principal");
    ASSERT_NE(principal, nullptr);
    EXPECT_EQ(principal->config().canales, 2);
    EXPECT_EQ(principal->config().tasa, 96000u);
    EXPECT_TRUE(principal->corriendo);
    // Celdas de partida.
    EXPECT_EQ(s.celdas.nombre, "Interfaz Principal");
    EXPECT_TRUE(s.celdas.bit_perfect->load());
    EXPECT_EQ(s.celdas.tasa_actual->load(), 96000u);
    EXPECT_EQ(s.celdas.tasa_pedida->load(), 96000u);
    EXPECT_EQ(s.celdas.bits->load(), 32u);
    EXPECT_TRUE(s.celdas.modo_exclusivo);
    EXPECT_EQ(s.analizador.tasa, 48000.0f);
    EXPECT_FALSE(consola.contiene(Flujo::Error, "Aviso"));
}

TEST(SalidaAudio, InventarioConFallosDeNombreConfiguracionesYDefecto) {
    auto capa = std::make_shared<CapaFalsa>();
    DispositivoFalso x{"X", configs_de({48000})};
    x.falla_nombre = true;
    x.falla_configs = true;
    x.defecto.reset();
    DispositivoFalso y{"Y", configs_de({88200})};
    capa->dispositivos = {x, y};  // sin dispositivo por defecto: gana el primero
    Anillos an;
    CapturaConsola consola;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6, capa);
    ASSERT_TRUE(r.ok());
    const auto& s = *r;
    EXPECT_EQ(s.info.nombre, "Audio Endpoint");
    EXPECT_TRUE(s.info.tasas.empty());
    EXPECT_EQ(s.info.tasa, 44100u);
    EXPECT_EQ(s.info.canales, 2);
    ASSERT_EQ(s.info.dispositivos.size(), 2u);
    EXPECT_TRUE(s.info.dispositivos[0].formatos.empty());
    EXPECT_TRUE(s.info.dispositivos[1].alta_resolucion);  // 88.200 sola ya cuenta
}

TEST(SalidaAudio, AltaResolucionYPalabrasDePreEscucha) {
    struct Caso { std::vector<std::uint32_t> tasas; bool alta; };
    for (const auto& c : std::vector<Caso>{{{44100, 48000}, false}, {{88200}, true}, {{48000, 96000}, true},
                                           {{192000}, true}, {{176400, 384000}, false}, {{}, false}})
        EXPECT_EQ(es_alta_resolucion(c.tasas), c.alta);
    for (auto n : {"Headphones", "Auriculares Bluetooth", "CASCO", "Altavoz USB", "Topping DAC", "xusbx"})
        EXPECT_TRUE(nombre_de_cue(n)) << n;
    for (auto n : {"Altavoces", "HDMI 2", "", "U S B"}) EXPECT_FALSE(nombre_de_cue(n)) << n;
}

TEST(SalidaAudio, BannerDeArranque) {
    InfoDac info;
    info.nombre = "TestOut";
    info.tasa = 44100;
    info.canales = 2;
    info.alta_resolucion = false;
    auto l = banner_salida(info, 6, true);
    ASSERT_EQ(l.size(), 11u);
    EXPECT_EQ(l[1], "║ 🎻 DO ZEVOVAV • VÉRTEBRA BIT-PERFECT AUDIÓFILA DESPIERTA            ║");
    EXPECT_EQ(l[3], "║ Dispositivo de Audio : TestOut                                      ║");
    EXPECT_EQ(l[4], "║ Sample Rate Nativo   : 44100  Hz (Soporta 192k: false)         ║");
    EXPECT_EQ(l[5], "║ Canales de Salida    : 2                                            ║");
    // La línea de la vista web dice cómo dibuja de verdad.
    EXPECT_EQ(l[6], "║ Acelerador de Video  : WebKitGTK • Composición acelerada por GPU    ║");
    EXPECT_EQ(banner_salida(info, 6, false)[6], "║ Acelerador de Video  : WebKitGTK • Dibujo por software (sin GPU)    ║");
    EXPECT_EQ(l[8], "║ Anillo de Silicio    : SPSC Lock-Free 64K Muestras (Cero Malloc)   ║");
    EXPECT_EQ(l[9], "║ Blindaje Hilo DAC    : P-Core Lógico #6 (Prioridad +15 & MMCSS)    ║");
    // El marco mide 70 columnas; los valores rellenados a 44 lo pasan en una.
    for (std::size_t i : {0, 1, 2, 8, 9, 10}) EXPECT_EQ(columnas(l[i]), 70u) << l[i];
    for (std::size_t i : {3, 5, 6, 7}) EXPECT_EQ(columnas(l[i]), 71u) << l[i];
    EXPECT_EQ(l[0].substr(0, 3), "╔");
    // Un nombre de más de 44 caracteres alarga la línea en vez de cortarse.
    info.nombre = std::string(50, 'N');
    info.tasa = 192000;
    info.alta_resolucion = true;
    auto l2 = banner_salida(info, 4, true);
    EXPECT_EQ(columnas(l2[3]), 77u);
    EXPECT_NE(l2[3].find(std::string(50, 'N')), std::string::npos);
    EXPECT_EQ(l2[4], "║ Sample Rate Nativo   : 192000 Hz (Soporta 192k: true )         ║");
}

TEST(SalidaAudio, SinDispositivosEntraElRespaldoSilencioso) {
    auto capa = std::make_shared<CapaFalsa>();  // nada listado, sin defecto
    Anillos an;
    CapturaConsola consola;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6, capa);
    ASSERT_TRUE(r.ok());
    auto& s = *r;
    EXPECT_TRUE(consola.contiene(Flujo::Error,
                                 "Aviso: Sin dispositivo de audio físico detectado al arrancar. Entrando en modo "
                                 "silencioso de respaldo."));
    EXPECT_TRUE(consola.contiene(Flujo::Error, "Aviso: Sin dispositivo de audio disponible en el arranque"));
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "Dispositivo de Audio : Dispositivo Virtual de Respaldo"));
    EXPECT_TRUE(consola.contiene(Flujo::Salida, "Sample Rate Nativo   : 44100  Hz (Soporta 192k: false)"));
    EXPECT_EQ(s.info.nombre, "Dispositivo Virtual de Respaldo");
    EXPECT_EQ(s.info.tasas, (std::vector<std::uint32_t>{44100, 48000, 96000}));
    EXPECT_EQ(s.info.tasa, 44100u);
    EXPECT_TRUE(s.info.dispositivos.empty());
    EXPECT_FALSE(s.cue_abierta);
    EXPECT_TRUE(s.nombre_cue.empty());
    ASSERT_TRUE(s.stream_principal);
    EXPECT_EQ(s.stream_principal->config().tasa, 44100u);
    EXPECT_EQ(s.stream_principal->config().canales, 2);
    EXPECT_EQ(capa->vivos(), 0u);

    // El respaldo vacía el anillo principal.
    std::vector<float> bloque(8820, 0.25f);
    ASSERT_EQ(an.prod_dac->empujar(bloque), bloque.size());
    const auto plazo = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (an.cons_dac->disponibles() > 0 && std::chrono::steady_clock::now() < plazo)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(an.cons_dac->disponibles(), 0u);

    // El reloj conmuta sobre el mismo respaldo a las frecuencias que declara.
    EXPECT_TRUE(s.conmutar_reloj_dac(48000));
    EXPECT_EQ(s.stream_principal->config().tasa, 48000u);
    EXPECT_FALSE(s.conmutar_reloj_dac(22050));
}

TEST(SalidaAudio, DispositivoDePreEscucha) {
    struct Caso {
        std::vector<std::string> nombres;  // el primero es el principal (por defecto)
        std::string cue;                   // "" sin pre-escucha
    };
    const std::vector<Caso> casos = {
        {{"Principal"}, ""},
        {{"Principal", "Altavoces HDMI", "Mi DAC usb"}, "Mi DAC usb"},
        {{"Principal", "Altavoces HDMI", "Monitor Estudio"}, "Altavoces HDMI"},
        {{"Altavoces HDMI", "Principal", "Auriculares"}, "Auriculares"},
        {{"Principal", "Principal"}, ""},            // mismo nombre: nunca es la pre-escucha
        {{"Principal", "", "Casco Gamer"}, "Casco Gamer"},
    };
    for (const auto& c : casos) {
        auto capa = std::make_shared<CapaFalsa>();
        for (const auto& n : c.nombres) capa->dispositivos.push_back({n, configs_de({44100, 48000})});
        capa->dispositivos[0].defecto = plataforma::ConfigFlujo{2, 44100};
        capa->defecto_salida = c.nombres[0];
        Anillos an;
        CapturaConsola consola;
        auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6, capa);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->nombre_cue, c.cue);
        EXPECT_EQ(r->cue_abierta, !c.cue.empty());
        EXPECT_EQ(consola.contiene(Flujo::Salida, "🎧 [Multi-DAC Cue PFL] Salida secundaria dedicada abierta en: " + c.cue),
                  !c.cue.empty());
        if (!c.cue.empty()) {
            // Estéreo y a la frecuencia de la principal, no a la suya (48.000).
            auto* f = capa->flujo_en(c.cue);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->config().tasa, 44100u);
            EXPECT_EQ(f->config().canales, 2);
        }
    }
}

TEST(SalidaAudio, StreamPrincipalQueNoSeAbreDejaElRespaldo) {
    for (bool falla_al_construir : {true, false}) {
        auto capa = capa_dos_dispositivos();
        if (falla_al_construir) capa->falla_construir = "sin permiso";
        else capa->falla_arrancar = true;
        Anillos an;
        CapturaConsola consola;
        auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6, capa);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(consola.contiene(Flujo::Error, "Aviso al abrir salida de audio: sin permiso"), falla_al_construir);
        EXPECT_EQ(capa->vivos(), 0u);
        ASSERT_TRUE(r->stream_principal);  // el respaldo, a la frecuencia del dispositivo
        EXPECT_EQ(r->stream_principal->config().tasa, 96000u);
        EXPECT_FALSE(r->cue_abierta);
        EXPECT_FALSE(consola.contiene("Multi-DAC"));
        // Con el dispositivo ya sano, la conmutación vuelve a él.
        capa->falla_construir.reset();
        capa->falla_arrancar = false;
        EXPECT_TRUE(r->conmutar_reloj_dac(48000));
        EXPECT_NE(capa->flujo_en("Interfaz Principal"), nullptr);
    }
}

TEST(SalidaAudio, FuncionDeDatosAnilloRecorteTomaYBlindajeUnaVez) {
    auto capa = capa_dos_dispositivos();
    Anillos an;
    CapturaConsola consola;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 0, capa);
    ASSERT_TRUE(r.ok());
    auto* f = capa->flujo_en("Interfaz Principal");
    ASSERT_NE(f, nullptr);
    std::vector<float> datos(100);
    for (std::size_t i = 0; i < datos.size(); ++i) datos[i] = float(i) / 100.0f;
    datos[3] = 1.7f;
    datos[4] = -3.0f;
    an.prod_dac->empujar(datos);
    auto salida = servir(f, 240);  // 480 muestras: 100 del anillo y 380 ceros
    ASSERT_EQ(salida.size(), 480u);
    EXPECT_EQ(salida[0], 0.0f);
    EXPECT_EQ(salida[2], 0.02f);
    EXPECT_EQ(salida[3], 1.0f);
    EXPECT_EQ(salida[4], -1.0f);
    EXPECT_EQ(salida[99], 0.99f);
    for (std::size_t i = 100; i < salida.size(); ++i) ASSERT_EQ(salida[i], 0.0f);
    EXPECT_EQ(an.cons_dac->disponibles(), 0u);
    servir(f, 240);
    vaciar_consola_rt();
    EXPECT_EQ(lineas_con(consola, "🛡️ [Blindaje Silicio - Consumidor DAC / WASAPI] Núcleo Lógico #0 (Máscara 0x00000001)"),
              1u);
    // La toma guarda las últimas 1.024 muestras: las 480 de la segunda llamada
    // (ceros) detrás de las 480 de la primera.
    std::vector<float> toma(1024, 5.0f);
    r->copiar_instantanea_dac(toma);
    EXPECT_EQ(toma[1024 - 960 + 3], 1.0f);
    EXPECT_EQ(toma[1024 - 960 + 99], 0.99f);
    // Un error del stream en marcha se avisa.
    f->fallar("dispositivo desconectado");
    vaciar_consola_rt();
    EXPECT_TRUE(consola.contiene(Flujo::Error, "Aviso en hilo de audio: dispositivo desconectado"));
}

TEST(SalidaAudio, InstantaneaDeLaToma) {
    auto capa = capa_dos_dispositivos();
    Anillos an;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 0, capa);
    ASSERT_TRUE(r.ok());
    for (std::size_t i = 0; i < 1024; ++i) r->toma_visual->muestras[i] = float(i);
    std::vector<float> corto(512, -1.0f);
    r->copiar_instantanea_dac(corto);
    EXPECT_EQ(corto[0], 0.0f);
    EXPECT_EQ(corto[511], 511.0f);
    std::vector<float> largo(2048, -1.0f);
    r->copiar_instantanea_dac(largo);
    EXPECT_EQ(largo[1023], 1023.0f);
    EXPECT_EQ(largo[1024], -1.0f);
    // Con la toma ocupada el destino queda como estaba.
    std::vector<float> otro(1024, -2.0f);
    {
        std::lock_guard<std::mutex> ocupada(r->toma_visual->cerrojo);
        std::thread([&] { r->copiar_instantanea_dac(otro); }).join();
    }
    EXPECT_EQ(otro[0], -2.0f);
}

TEST(ConmutarRelojDac, RespuestasYLineas) {
    auto capa = capa_dos_dispositivos();
    capa->dispositivos.push_back({"Auriculares USB", configs_de({44100, 48000})});
    capa->dispositivos[1].configs.push_back({2, 11025, 11025, plataforma::FormatoMuestra::F32});
    Anillos an;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6, capa);
    ASSERT_TRUE(r.ok());
    auto& s = *r;
    ASSERT_TRUE(s.cue_abierta);
    capa->eventos().clear();

    {  // Ya corre a esa frecuencia: true, sin mensaje.
        CapturaConsola consola;
        EXPECT_TRUE(s.conmutar_reloj_dac(96000));
        EXPECT_TRUE(consola.lineas().empty());
        EXPECT_TRUE(capa->eventos().empty());
    }
    {  // No declarada.
        CapturaConsola consola;
        EXPECT_FALSE(s.conmutar_reloj_dac(88200));
        EXPECT_TRUE(consola.contiene(
            Flujo::Salida,
            "ℹ️ [DAC Clock] Frecuencia 88200 Hz no soportada directamente por el DAC. Manteniendo 96000 Hz."));
        EXPECT_EQ(s.celdas.tasa_pedida->load(), 88200u);
        EXPECT_FALSE(s.celdas.bit_perfect->load());
        EXPECT_EQ(s.celdas.tasa_actual->load(), 96000u);
    }
    {  // Éxito: sobre el dispositivo inventariado aunque el sistema cambió de defecto.
        capa->defecto_salida = "Altavoces HDMI";
        auto* viejo = capa->flujo_en("Interfaz Principal");
        const int id_viejo = viejo->id;
        CapturaConsola consola;
        EXPECT_TRUE(s.conmutar_reloj_dac(44100));
        auto l = consola.lineas();
        ASSERT_GE(l.size(), 2u);
        EXPECT_EQ(l[0].texto, "🔄 [DAC Clock] Conmutando reloj de hardware a 44100 Hz (Bloqueo Bit-Perfect)...");
        EXPECT_EQ(l[1].texto, "🔒 [DAC Clock] Reloj de hardware conmutado con éxito a 44100 Hz (Bit-Perfect Bloqueado).");
        auto* nuevo = capa->flujo_en("Interfaz Principal");
        ASSERT_NE(nuevo, nullptr);
        EXPECT_NE(nuevo->id, id_viejo);
        EXPECT_EQ(nuevo->config().canales, 2);
        EXPECT_EQ(nuevo->config().tasa, 44100u);
        EXPECT_EQ(capa->flujo_en("Altavoces HDMI"), nullptr);
        // El viejo deja el anillo antes de que arranque el nuevo, y sólo entonces se suelta.
        const auto& ev = capa->eventos();
        auto pos = [&](const std::string& e) { return std::find(ev.begin(), ev.end(), e) - ev.begin(); };
        const auto sv = std::to_string(id_viejo), sn = std::to_string(nuevo->id);
        EXPECT_LT(pos("pausar:" + sv), pos("arrancar:" + sn));
        EXPECT_LT(pos("arrancar:" + sn), pos("soltar:" + sv));
        EXPECT_EQ(s.celdas.tasa_actual->load(), 44100u);
        EXPECT_EQ(s.celdas.tasa_pedida->load(), 44100u);
        EXPECT_TRUE(s.celdas.bit_perfect->load());
        // El analizador es del hilo de la interfaz: la conmutación (que puede
        // correr en otro) no lo toca; el ejecutor le da la frecuencia al recogerla.
        EXPECT_EQ(s.analizador.tasa, 48000.0f);
        // La pre-escucha sigue a la principal.
        auto* cue = capa->flujo_en("Auriculares USB");
        ASSERT_NE(cue, nullptr);
        EXPECT_EQ(cue->config().tasa, 44100u);
    }
    {  // 11.025 Hz declarada: conmuta.
        EXPECT_TRUE(s.conmutar_reloj_dac(11025));
        EXPECT_EQ(s.celdas.tasa_actual->load(), 11025u);
    }
    {  // Con el modo exclusivo apagado nunca hay bit-perfect.
        s.celdas.modo_exclusivo = false;
        EXPECT_TRUE(s.conmutar_reloj_dac(48000));
        EXPECT_FALSE(s.celdas.bit_perfect->load());
        s.celdas.modo_exclusivo = true;
    }
    {  // Falla la construcción: aviso, false, el viejo sigue sonando.
        auto* viejo = capa->flujo_en("Interfaz Principal");
        capa->falla_construir = "el servidor se fue";
        CapturaConsola consola;
        EXPECT_FALSE(s.conmutar_reloj_dac(96000));
        EXPECT_TRUE(consola.contiene(Flujo::Error, "⚠️ [DAC Clock] No se pudo conmutar a 96000 Hz: el servidor se fue"));
        EXPECT_EQ(capa->flujo_en("Interfaz Principal"), viejo);
        EXPECT_TRUE(viejo->corriendo);
        EXPECT_EQ(s.celdas.tasa_actual->load(), 48000u);
        EXPECT_FALSE(s.celdas.bit_perfect->load());
        capa->falla_construir.reset();
    }
    {  // Falla el arranque: sólo la línea de inicio, false, el viejo se reanuda.
        auto* viejo = capa->flujo_en("Interfaz Principal");
        capa->falla_arrancar = true;
        CapturaConsola consola;
        EXPECT_FALSE(s.conmutar_reloj_dac(96000));
        ASSERT_EQ(consola.lineas().size(), 1u);
        EXPECT_NE(consola.lineas()[0].texto.find("🔄 [DAC Clock]"), std::string::npos);
        EXPECT_EQ(capa->flujo_en("Interfaz Principal"), viejo);
        EXPECT_TRUE(viejo->corriendo);
        EXPECT_EQ(s.celdas.tasa_actual->load(), 48000u);
    }
}

// El dispositivo de pre-escucha no admite la frecuencia nueva de la principal:
// su stream viejo daría silencio para siempre (el anillo cue ya viene a la
// nueva), así que se cierra con un único aviso y la bandera que lee el motor cae.
TEST(ConmutarRelojDac, UnaPreEscuchaQueNoAdmiteLaFrecuenciaSeCierra) {
    auto capa = capa_dos_dispositivos();
    DispositivoFalso usb{"Auriculares USB", configs_de({44100, 48000, 96000})};
    usb.defecto = plataforma::ConfigFlujo{2, 48000};
    usb.tasas_rechazadas = {44100};
    capa->dispositivos.push_back(usb);
    Anillos an;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 0, capa);
    ASSERT_TRUE(r.ok());
    auto& s = *r;
    ASSERT_TRUE(s.cue_abierta);
    ASSERT_TRUE(s.celda_cue_abierta->load());

    {  // A 48 kHz la admite: sigue a la principal.
        CapturaConsola consola;
        ASSERT_TRUE(s.conmutar_reloj_dac(48000));
        ASSERT_NE(capa->flujo_en("Auriculares USB"), nullptr);
        EXPECT_EQ(capa->flujo_en("Auriculares USB")->config().tasa, 48000u);
        EXPECT_EQ(errores_de(consola).size(), 0u);
    }
    {  // A 44,1 kHz no: la principal conmuta y la pre-escucha se cierra.
        CapturaConsola consola;
        ASSERT_TRUE(s.conmutar_reloj_dac(44100));
        EXPECT_EQ(capa->flujo_en("Interfaz Principal")->config().tasa, 44100u);
        EXPECT_EQ(capa->flujo_en("Auriculares USB"), nullptr);
        EXPECT_EQ(s.stream_cue, nullptr);
        EXPECT_FALSE(s.cue_abierta);
        EXPECT_FALSE(s.celda_cue_abierta->load());
        const auto errores = errores_de(consola);
        ASSERT_EQ(errores.size(), 1u);
        EXPECT_EQ(errores[0],
                  "⚠️ [Multi-DAC Cue PFL] La salida secundaria no admite 44100 Hz (frecuencia no admitida): "
                  "pre-escucha detenida y salida cerrada");
    }
    {  // Las conmutaciones siguientes ya no la tocan.
        capa->eventos().clear();
        ASSERT_TRUE(s.conmutar_reloj_dac(48000));
        EXPECT_EQ(lineas_con_evento(capa->eventos(), "Auriculares USB"), 0u);
        EXPECT_EQ(capa->flujo_en("Auriculares USB"), nullptr);
    }
}

TEST(ConmutarRelojDac, LoEncoladoAntesDelCambioSaleDespuesEnOrden) {
    auto capa = capa_dos_dispositivos();
    Anillos an;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 6, capa);
    ASSERT_TRUE(r.ok());
    std::vector<float> rampa(2000);
    for (std::size_t i = 0; i < rampa.size(); ++i) rampa[i] = float(i) / 4096.0f;
    an.prod_dac->empujar(rampa);
    auto antes = servir(capa->flujo_en("Interfaz Principal"), 300);
    ASSERT_TRUE(r->conmutar_reloj_dac(48000));
    auto despues = servir(capa->flujo_en("Interfaz Principal"), 700);
    std::vector<float> todo(antes);
    todo.insert(todo.end(), despues.begin(), despues.end());
    ASSERT_EQ(todo.size(), rampa.size());
    EXPECT_EQ(todo, rampa);
}

// Conmutación de reloj con un productor que marca su frecuencia (el motor):
// el stream nuevo no entrega nada de lo encolado a la frecuencia anterior, da
// silencio hasta que el productor cambia y después sólo lo nuevo.
TEST(SalidaAudio, TrasConmutarNingunaMuestraDeLaFrecuenciaAnterior) {
    auto capa = capa_dos_dispositivos();
    Anillos an;
    auto r = abrir_salidas_audio(an.cons_dac, an.cons_cue, 0, capa);
    ASSERT_TRUE(r.ok());
    an.prod_dac->marcar_tasa(96000);
    an.prod_cue->marcar_tasa(96000);
    const std::vector<float> vieja(4000, 0.5f);
    an.prod_dac->empujar(vieja);
    an.prod_cue->empujar(vieja);
    auto antes = servir(capa->flujo_en("Interfaz Principal"), 100);
    EXPECT_EQ(antes[0], 0.5f);  // a su frecuencia, lo encolado suena

    ASSERT_TRUE(r->conmutar_reloj_dac(48000));
    auto* nuevo = capa->flujo_en("Interfaz Principal");
    ASSERT_NE(nuevo, nullptr);
    const std::uint64_t quedaban = an.cons_dac->disponibles();
    for (float v : servir(nuevo, 240)) ASSERT_EQ(v, 0.0f);  // el productor aún no cambió: silencio
    EXPECT_EQ(an.cons_dac->disponibles(), quedaban);        // y no consume

    // El motor cambia de frecuencia: lo encolado a 96 kHz se descarta.
    an.prod_dac->cambiar_tasa(48000);
    an.prod_cue->cambiar_tasa(48000);
    const std::vector<float> nueva(400, -0.25f);
    an.prod_dac->empujar(nueva);
    an.prod_cue->empujar(nueva);
    auto despues = servir(nuevo, 240);
    for (std::size_t i = 0; i < 400; ++i) ASSERT_EQ(despues[i], -0.25f) << i;
    for (std::size_t i = 400; i < despues.size(); ++i) ASSERT_EQ(despues[i], 0.0f) << i;
    if (auto* cue = capa->flujo_en("Altavoces HDMI")) {
        auto c = servir(cue, 240);
        for (std::size_t i = 0; i < 400; ++i) ASSERT_EQ(c[i], -0.25f) << i;
    }
}
