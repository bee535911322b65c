// Órdenes remotas de "/api/comando": la tabla de palabras, la elección de pista,
// la entrega de archivo, el cambio de carpeta, los anuncios y las rutas de la red.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "ayudantes_http.h"
#include "mensajes/actividad.h"
#include "remoto/organo_protocolo_http.h"
#include "remoto/organo_transporte_audio.h"

using namespace ridazer;
using namespace ridazer::pruebas;
using mensajes::ComandoCola;
namespace fs = std::filesystem;

namespace {

// Holds everything an EntornoComandoRemoto points at, owned by one object that lives for the test.
// indice starts at 99 so a test can tell whether a command wrote the shared index. con_biblioteca
// decides whether the library is passed or null is passed instead.
struct Banco {
    std::shared_ptr<mensajes::ColaComandos> cola = mensajes::crear_cola_comandos();
    std::atomic<bool> salida_movil{false};
    std::atomic<std::uint64_t> indice{99};
    BibliotecaFalsa biblioteca;
    std::vector<remoto::PeticionLocucion> locuciones;
    remoto::ServiciosRemotos servicios;
    bool con_biblioteca = true;

    // lanzar_locucion only records the request. generar_chime returns hz/100 samples of 0.25, so a
    // 44100 Hz chime has 441 samples and a 96000 Hz one has 960. The tests read the requested rate
    // from that size.
    Banco() {
        servicios.lanzar_locucion = [this](const remoto::PeticionLocucion& p) { locuciones.push_back(p); };
        servicios.generar_chime = [](std::uint32_t hz) { return std::vector<float>(hz / 100, 0.25f); };
    }

    // Ejecuta el cuerpo como lo enviaría la página por HTTP y devuelve lo encolado.
    std::vector<ComandoCola> orden(std::string_view cuerpo, bool par_local = true) {
        // Content-Length is the body's byte size and Host is the loopback address. par_local is
        // handed to the environment separately.
        std::string texto = "POST /api/comando HTTP/1.1\r\nHost: 127.0.0.1:8443\r\nContent-Length: " +
                            std::to_string(cuerpo.size()) + "\r\n\r\n" + std::string(cuerpo);
        return texto_crudo(texto, par_local);
    }
    // The environment is rebuilt on each call, so changing con_biblioteca or a service between
    // calls takes effect on the next order. The queue is drained afterwards, so each call returns
    // only the commands it produced.
    std::vector<ComandoCola> texto_crudo(std::string_view texto, bool par_local = true) {
        remoto::EntornoComandoRemoto e{*cola, salida_movil, indice, con_biblioteca ? &biblioteca : nullptr,
                                       &servicios, par_local};
        remoto::ejecutar_comando_remoto(texto, e);
        return vaciar(*cola);
    }
};

// Demands exactly one queued command of type V. On a mismatch it records a failure naming what was
// found and returns a static default V, so the caller reads default fields instead of
// dereferencing null. That static is shared by every call with the same V.
template <class V>
const V& unico(const std::vector<ComandoCola>& v) {
    EXPECT_EQ(v.size(), 1u);
    static V vacio{};
    if (v.size() != 1 || !v[0].es<V>()) {
        ADD_FAILURE() << "se esperaba una sola orden del tipo pedido"
                      << (v.empty() ? std::string(" (no hay ninguna)") : " (hay " + std::string(v[0].nombre()) + ")");
        return vacio;
    }
    return *v[0].como<V>();
}

}  // namespace

// A numeric 1 counts like true for these keys. An empty body, a GET with no body and the
// conmutar_modo_exclusivo accion each enqueue nothing.
TEST(ComandoRemoto, TransporteYPalabrasSimples) {
    Banco b;
    struct Caso {
        const char* cuerpo;
        const char* accion;
    };
    for (const Caso& c : {Caso{"{\"play\":true}", "play"}, Caso{"{\"pause\":true}", "pause"}, Caso{"{\"stop\":1}", "stop"},
                          Caso{"{\"prev\":true}", "prev"}, Caso{"{\"next\":true}", "next"},
                          // El orden de la tabla manda: "play" gana a "stop".
                          Caso{"{\"stop\":true,\"play\":true}", "play"}}) {
        EXPECT_EQ(unico<ComandoCola::Transporte>(b.orden(c.cuerpo)).accion, c.accion) << c.cuerpo;
    }
    EXPECT_TRUE(b.orden("").empty());
    EXPECT_TRUE(b.texto_crudo("GET /api/comando HTTP/1.1\r\nHost: x\r\n\r\n").empty());
    EXPECT_TRUE(b.orden("{\"accion\":\"conmutar_modo_exclusivo\",\"activo\":true}").empty());
    unico<ComandoCola::Karaoke>(b.orden("{\"karaoke\":true}"));
    unico<ComandoCola::CortarLocucion>(b.orden("{\"detener_locucion\":true}"));
    // Una palabra en la línea de petición también cuenta.
    EXPECT_EQ(unico<ComandoCola::Transporte>(b.texto_crudo("GET /api/comando?\"next\" HTTP/1.1\r\n\r\n")).accion, "next");
}

// The bare salida_movil key is not an order and leaves the flag false. "salida":"movil" both
// enqueues Salida and sets the shared flag, and "pc" clears it again.
TEST(ComandoRemoto, SalidaMovil) {
    Banco b;
    EXPECT_TRUE(b.orden("{\"salida_movil\":true}").empty());
    EXPECT_FALSE(b.salida_movil);
    EXPECT_TRUE(unico<ComandoCola::Salida>(b.orden("{\"salida\":\"movil\"}")).movil);
    EXPECT_TRUE(b.salida_movil);
    EXPECT_FALSE(unico<ComandoCola::Salida>(b.orden("{\"salida\":\"pc\"}")).movil);
    EXPECT_FALSE(b.salida_movil);
}

// A volume that is not a plain number right after the colon falls back to 1.0. true, a space
// before 0.25, 1.2.3 and 1e3 all end at 1.0, while a readable 0.25 is kept.
TEST(ComandoRemoto, NumerosYBanderas) {
    Banco b;
    EXPECT_FLOAT_EQ(unico<ComandoCola::AjustarVolumen>(b.orden("{\"accion\":\"ajustar_volumen\",\"volumen\":0.25}")).volumen, 0.25f);
    EXPECT_FLOAT_EQ(unico<ComandoCola::AjustarVolumen>(b.orden("{\"volumen\":true}")).volumen, 1.0f);
    EXPECT_FLOAT_EQ(unico<ComandoCola::AjustarVolumen>(b.orden("{\"volumen\": 0.25}")).volumen, 1.0f);
    EXPECT_FLOAT_EQ(unico<ComandoCola::AjustarVolumen>(b.orden("{\"volumen\":1.2.3}")).volumen, 1.0f);
    EXPECT_FLOAT_EQ(unico<ComandoCola::AjustarVolumen>(b.orden("{\"volumen\":1e3}")).volumen, 1.0f);
    EXPECT_TRUE(unico<ComandoCola::ConmutarFiltroSubsonico>(b.orden("{\"subsonico\":true}")).activo);
    EXPECT_FALSE(unico<ComandoCola::ConmutarFiltroSubsonico>(b.orden("{\"subsonico\":false}")).activo);
    EXPECT_FALSE(unico<ComandoCola::ConmutarDither>(b.orden("{\"dither\":false}")).activo);
    EXPECT_DOUBLE_EQ(unico<ComandoCola::Posicion>(b.orden("{\"seek\":true,\"segundos\":93.5}")).segundos, 93.5);
    // A quoted tiempo is read as 0 seconds, while a bare number 12 is used as is.
    EXPECT_DOUBLE_EQ(unico<ComandoCola::Posicion>(b.orden("{\"posicion\":true,\"tiempo\":\"12\"}")).segundos, 0.0);
    EXPECT_DOUBLE_EQ(unico<ComandoCola::Posicion>(b.orden("{\"posicion\":true,\"tiempo\":12}")).segundos, 12.0);
    // The EQ order takes band and gain from the body; the channel, not sent, defaults to 1.
    auto eq = unico<ComandoCola::EqBanda>(b.orden("{\"eq_banda\":true,\"banda\":5,\"ganancia\":-3.5}"));
    EXPECT_EQ(eq.banda, 5u);
    EXPECT_FLOAT_EQ(eq.ganancia, -3.5f);
    EXPECT_EQ(eq.canal, 1);
    // With no parameters the vocal FX gets reverb 0.4, delay 220 ms and feedback 0.32.
    auto fx = unico<ComandoCola::AjustarFxVocal>(b.orden("{\"fx_vocal\":true}"));
    EXPECT_FLOAT_EQ(fx.reverb, 0.4f);
    EXPECT_FLOAT_EQ(fx.delay_ms, 220.0f);
    EXPECT_FLOAT_EQ(fx.feedback, 0.32f);
    auto ir = unico<ComandoCola::ConmutarConvolucionIr>(b.orden("{\"convolucion_ir\":true,\"perfil\":3,\"activo\":false}"));
    EXPECT_EQ(ir.perfil, 3);
    EXPECT_FALSE(ir.activo);
    // A resampling mode of 300 is replaced by 0, while 2 is kept.
    EXPECT_EQ(unico<ComandoCola::ConmutarResampling>(b.orden("{\"resampling\":true,\"modo\":300}")).modo, 0);
    EXPECT_EQ(unico<ComandoCola::ConmutarResampling>(b.orden("{\"resampling\":true,\"modo\":2}")).modo, 2);
    // The key's value 1 only selects the order. The state comes from activo and defaults to false.
    EXPECT_FALSE(unico<ComandoCola::ConmutarDuckingManual>(b.orden("{\"conmutar_ducking_manual\":1}")).activo);
    EXPECT_TRUE(unico<ComandoCola::ConmutarDuckingManual>(b.orden("{\"conmutar_ducking_manual\":1,\"activo\":true}")).activo);
    // The circadian order defaults to entropy 2.1 and active. A quoted cuadrante "2" is not read
    // as a number and gives 255.
    auto c = unico<ComandoCola::ConfigurarCircadianoMarkov>(b.orden("{\"circadiano\":true,\"cuadrante\":7}"));
    EXPECT_EQ(c.cuadrante_id, 7);
    EXPECT_FLOAT_EQ(c.entropia_objetivo, 2.1f);
    EXPECT_TRUE(c.activo);
    EXPECT_EQ(unico<ComandoCola::ConfigurarCircadianoMarkov>(b.orden("{\"circadiano\":true,\"cuadrante\":\"2\"}")).cuadrante_id, 255);
    EXPECT_FALSE(unico<ComandoCola::ConfigurarCircadianoMarkov>(b.orden("{\"circadiano\":1,\"activo\":false}")).activo);
    // El orden de la tabla: una pista con volumen cambia el volumen.
    unico<ComandoCola::AjustarVolumen>(b.orden("{\"track\":true,\"id\":7,\"volumen\":1}"));
}

// A value too large for its field drops the whole order, with nothing enqueued. This holds for
// volume, seek seconds, EQ gain and FX feedback alike, unlike the 1.0 fallback used for unreadable
// volumes.
TEST(ComandoRemoto, NumerosNoFinitosSeRechazan) {
    Banco b;
    const std::string enorme(400, '9');
    EXPECT_TRUE(b.orden("{\"volumen\":" + enorme + "}").empty());
    EXPECT_TRUE(b.orden("{\"volumen\":" + enorme.substr(0, 50) + "}").empty());  // finito en doble, no en 32 bits
    EXPECT_TRUE(b.orden("{\"seek\":true,\"segundos\":" + enorme + "}").empty());
    EXPECT_TRUE(b.orden("{\"eq_banda\":true,\"banda\":1,\"ganancia\":-" + enorme + "}").empty());
    EXPECT_TRUE(b.orden("{\"fx_vocal\":true,\"feedback\":" + enorme + "}").empty());
    // Un número minúsculo no desborda: vale cero.
    EXPECT_FLOAT_EQ(unico<ComandoCola::AjustarVolumen>(b.orden("{\"volumen\":0." + std::string(60, '0') + "1}")).volumen, 0.0f);
}

TEST(ComandoRemoto, EleccionDePista) {
    Banco b;
    // indice is written to the shared index as well as to the command. It is 3 here, then 0 when
    // the next track order omits it.
    auto p = unico<ComandoCola::Pista>(b.orden("{\"track\":true,\"indice\":3,\"id\":42,\"ruta\":\"C:\\\\Musica\\\\a.flac\"}"));
    EXPECT_EQ(p.id, 42);
    EXPECT_EQ(p.indice, 3u);
    ASSERT_TRUE(p.ruta);
    EXPECT_EQ(*p.ruta, "C:\\Musica\\a.flac");
    EXPECT_EQ(b.indice, 3u);

    p = unico<ComandoCola::Pista>(b.orden("{\"track\":true}"));
    EXPECT_FALSE(p.id);
    EXPECT_FALSE(p.ruta);
    EXPECT_EQ(p.indice, 0u);
    EXPECT_EQ(b.indice, 0u);

    // No es un valor JSON: se busca en el texto.
    p = unico<ComandoCola::Pista>(b.orden("\"track\" \"id\":12 \"indice\":2 \"ruta\":\"D:\\\\\\\\a\\\\\\\\b.flac\""));
    EXPECT_EQ(p.id, 12);
    EXPECT_EQ(p.indice, 2u);
    ASSERT_TRUE(p.ruta);
    EXPECT_EQ(*p.ruta, "D:\\\\a\\\\b.flac");  // cada par de barras pasa a una
    EXPECT_EQ(b.indice, 2u);

    // Un id que no es entero de 64 bits no vale en el JSON; la búsqueda en el texto
    // lee entonces sus cifras iniciales, y el índice del JSON se conserva.
    p = unico<ComandoCola::Pista>(b.orden("{\"track\":true,\"id\":1.5,\"indice\":4}"));
    EXPECT_EQ(p.id, 1);
    EXPECT_EQ(p.indice, 4u);
    // A negative indice becomes 0, while a negative id is kept.
    p = unico<ComandoCola::Pista>(b.orden("{\"track\":true,\"id\":-3,\"indice\":-1}"));
    EXPECT_EQ(p.id, -3);
    EXPECT_EQ(p.indice, 0u);
    // One past the int64 maximum gives no id at all.
    p = unico<ComandoCola::Pista>(b.orden("{\"track\":true,\"id\":9223372036854775808}"));
    EXPECT_FALSE(p.id);
    // Tras la búsqueda en el texto un id negativo no se lee.
    p = unico<ComandoCola::Pista>(b.orden("{\"track\":true,\"id\":-3,,}"));
    EXPECT_FALSE(p.id);
}

TEST(ComandoRemoto, EntregaDeArchivoYCambioDeCarpeta) {
    Banco b;
    // reproducir_archivo enqueues a Pista carrying only the path, followed by a play. A missing or
    // non-string ruta enqueues neither.
    auto v = b.orden("{\"accion\":\"reproducir_archivo\",\"ruta\":\"D:\\\\x.flac\"}");
    ASSERT_EQ(v.size(), 2u);
    ASSERT_TRUE(v[0].es<ComandoCola::Pista>());
    EXPECT_EQ(*v[0].como<ComandoCola::Pista>()->ruta, "D:\\x.flac");
    EXPECT_FALSE(v[0].como<ComandoCola::Pista>()->id);
    ASSERT_TRUE(v[1].es<ComandoCola::Transporte>());
    EXPECT_EQ(v[1].como<ComandoCola::Transporte>()->accion, "play");
    EXPECT_EQ(b.indice, 99u);  // la entrega no toca el índice
    EXPECT_TRUE(b.orden("{\"accion\":\"reproducir_archivo\"}").empty());
    EXPECT_TRUE(b.orden("{\"accion\":\"reproducir_archivo\",\"ruta\":5}").empty());

    // A folder change enqueues CambiarCarpeta, resets the shared index to 0 and calls the fake
    // library, which records the folder in cambios. A missing or unterminated carpeta enqueues
    // nothing.
    auto c = unico<ComandoCola::CambiarCarpeta>(b.orden("{\"cambiar_carpeta\":true,\"carpeta\":\"E:\\\\Musica\"}"));
    EXPECT_EQ(c.ruta, "E:\\Musica");
    EXPECT_EQ(b.indice, 0u);
    ASSERT_EQ(b.biblioteca.cambios.size(), 1u);
    EXPECT_EQ(b.biblioteca.cambios[0], "E:\\Musica");
    EXPECT_TRUE(b.orden("{\"cambiar_carpeta\":true}").empty());
    EXPECT_TRUE(b.orden("{\"cambiar_carpeta\":true,\"carpeta\":\"sin cierre").empty());
}

TEST(ComandoRemoto, Anuncios) {
    Banco b;
    // Quick announcements enqueue nothing and go to lanzar_locucion. With no frecuencia_salida
    // service they use 44100 Hz. With no id the alert is campana_cena with the kitchen notice. An
    // unknown id gets chime_tubular and a generic text, and "despedida" picks chime_aeropuerto.
    EXPECT_TRUE(b.orden("{\"disparar_anuncio_rapido\":true}").empty());
    ASSERT_EQ(b.locuciones.size(), 1u);
    EXPECT_EQ(b.locuciones[0].alerta, "campana_cena");
    EXPECT_EQ(b.locuciones[0].texto,
              "Estimados comensales, la cocina tomará los últimos pedidos en 15 minutos. Muchas gracias.");
    EXPECT_EQ(b.locuciones[0].voz, "es_AR-daniela-high");
    EXPECT_EQ(b.locuciones[0].motor, 1);
    EXPECT_EQ(b.locuciones[0].frecuencia, 44100u);
    b.orden("{\"disparar_anuncio_rapido\":true,\"id\":\"xyz\"}");
    EXPECT_EQ(b.locuciones.back().alerta, "chime_tubular");
    EXPECT_EQ(b.locuciones.back().texto, "Aviso del salón principal.");
    b.orden("{\"disparar_anuncio_rapido\":true,\"id\":\"despedida\"}");
    EXPECT_EQ(b.locuciones.back().alerta, "chime_aeropuerto");
    b.locuciones.clear();

    // An empty text launches nothing and "chime":false sets the alert to "ninguno". voz and alerta
    // pass through unchanged. An unterminated text is read to the end of the body with the default
    // chime_tubular alert.
    b.orden("{\"sintetizar_anuncio\":true,\"texto\":\"\",\"chime\":false}");
    EXPECT_TRUE(b.locuciones.empty());
    b.orden("{\"sintetizar_anuncio\":true,\"texto\":\"Hola\",\"chime\":false}");
    ASSERT_EQ(b.locuciones.size(), 1u);
    EXPECT_EQ(b.locuciones[0].alerta, "ninguno");
    EXPECT_EQ(b.locuciones[0].texto, "Hola");
    b.orden("{\"sintetizar_anuncio\":true,\"texto\":\"Buenas\",\"voz\":\"es_ES-x\",\"alerta\":\"gong\"}");
    EXPECT_EQ(b.locuciones.back().voz, "es_ES-x");
    EXPECT_EQ(b.locuciones.back().alerta, "gong");
    b.orden("{\"sintetizar_anuncio\":true,\"texto\":\"Hasta el final");
    EXPECT_EQ(b.locuciones.back().texto, "Hasta el final");
    EXPECT_EQ(b.locuciones.back().alerta, "chime_tubular");

    // El mismo aviso de agenda pedido por dos páginas suena una vez.
    b.locuciones.clear();
    b.orden(R"({"sintetizar_anuncio":true,"texto":"Cierre","chime":true,"clave_agenda":"23:30|Cierre remoto"})");
    b.orden(R"({"sintetizar_anuncio":true,"texto":"Cierre","chime":true,"clave_agenda":"23:30|Cierre remoto"})");
    EXPECT_EQ(b.locuciones.size(), 1u);

    // tocar_chime_hifi enqueues an EmitirLocucion built by generar_chime at the output rate; 441
    // samples is 44100/100.
    auto chime = unico<ComandoCola::EmitirLocucion>(b.orden("{\"tocar_chime_hifi\":true}"));
    EXPECT_EQ(chime.muestras.size(), 441u);  // hecho para 44.100 Hz
    EXPECT_EQ(chime.frecuencia_hz, 44100u);
}

// Un cuerpo JSON se lee decodificado (una comilla escapada no corta el texto)
// y todo sonido va a la frecuencia actual de la salida.
TEST(ComandoRemoto, AnuncioConCuerpoJsonYFrecuenciaActual) {
    Banco b;
    // frecuencia_salida now returns 96000. The spoken announcement, the quick one and the chime
    // (960 samples) all use it instead of 44100.
    b.servicios.frecuencia_salida = [] { return 96000u; };
    b.orden(R"({"sintetizar_anuncio":true,"texto":"Dijo \"hola\" y \u00f1","alerta":"ninguno"})");
    ASSERT_EQ(b.locuciones.size(), 1u);
    EXPECT_EQ(b.locuciones[0].texto, "Dijo \"hola\" y ñ");
    EXPECT_EQ(b.locuciones[0].alerta, "ninguno");
    EXPECT_EQ(b.locuciones[0].frecuencia, 96000u);
    b.orden(R"({"disparar_anuncio_rapido":true,"id":"bienvenida"})");
    EXPECT_EQ(b.locuciones.back().alerta, "timbre_recepcion");
    EXPECT_EQ(b.locuciones.back().frecuencia, 96000u);
    auto chime = unico<ComandoCola::EmitirLocucion>(b.orden("{\"tocar_chime_hifi\":true}"));
    EXPECT_EQ(chime.muestras.size(), 960u);
    EXPECT_EQ(chime.frecuencia_hz, 96000u);
}

TEST(ComandoRemoto, SelloDeActividad) {
    Banco b;
    // The activity counters are process-wide atomics, so they are zeroed first. Any order then
    // stamps the last-activity time past the threshold and sets ACTIVIDAD_RECIENTE from 0 to 1. A
    // value of 3 already there is left unchanged.
    mensajes::ULTIMA_ACTIVIDAD_MS = 0;
    mensajes::ACTIVIDAD_RECIENTE = 0;
    b.orden("{\"play\":true}");
    EXPECT_GT(mensajes::ULTIMA_ACTIVIDAD_MS.load(), 1'600'000'000'000u);
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 1);
    mensajes::ACTIVIDAD_RECIENTE = 3;
    b.orden("{\"pause\":true}");
    EXPECT_EQ(mensajes::ACTIVIDAD_RECIENTE.load(), 3);
}

TEST(ComandoRemoto, RutasDeClientesDeLaRed) {
    CarpetaTemporal tmp;
    // The temporary tree holds a file inside the only root, one outside it, a ".." path that
    // leaves the root and, inside the root, a symlink pointing outside.
    fs::create_directories(tmp.ruta() / "musica/disco");
    fs::create_directories(tmp.ruta() / "privado");
    std::ofstream(tmp.ruta() / "musica/disco/a.flac") << "x";
    std::ofstream(tmp.ruta() / "privado/b.flac") << "x";
    fs::create_symlink(tmp.ruta() / "privado/b.flac", tmp.ruta() / "musica/enlace.flac");
    Banco b;
    b.biblioteca.raices = {(tmp.ruta() / "musica").string()};
    b.biblioteca.pistas = {"/biblioteca/pista.flac"};
    const std::string dentro = (tmp.ruta() / "musica/disco/a.flac").string();
    const std::string fuera = (tmp.ruta() / "privado/b.flac").string();
    const std::string escapa = (tmp.ruta() / "musica/../privado/b.flac").string();
    const std::string enlace = (tmp.ruta() / "musica/enlace.flac").string();

    // ruta_remota_permitida accepts a file or folder under a root, and an exact track path even if
    // it does not exist. The ".." path and the symlink are refused although both begin textually
    // under musica. A null library refuses everything.
    EXPECT_TRUE(remoto::ruta_remota_permitida(dentro, &b.biblioteca));
    EXPECT_TRUE(remoto::ruta_remota_permitida("/biblioteca/pista.flac", &b.biblioteca));  // pista aunque no exista
    EXPECT_TRUE(remoto::ruta_remota_permitida((tmp.ruta() / "musica/disco").string(), &b.biblioteca));
    EXPECT_FALSE(remoto::ruta_remota_permitida(fuera, &b.biblioteca));
    EXPECT_FALSE(remoto::ruta_remota_permitida(escapa, &b.biblioteca));
    EXPECT_FALSE(remoto::ruta_remota_permitida(enlace, &b.biblioteca));
    EXPECT_FALSE(remoto::ruta_remota_permitida("/etc/passwd", &b.biblioteca));
    EXPECT_FALSE(remoto::ruta_remota_permitida(dentro, nullptr));

    // Paths are written as JSON strings so any backslash or quote in the temporary path survives.
    auto json = [](const std::string& s) { return nlohmann::json(s).dump(); };
    // Una pista con ruta ajena: se descarta la ruta y queda el id.
    auto p = unico<ComandoCola::Pista>(b.orden("{\"track\":true,\"id\":5,\"ruta\":" + json(fuera) + "}", false));
    EXPECT_EQ(p.id, 5);
    EXPECT_FALSE(p.ruta);
    p = unico<ComandoCola::Pista>(b.orden("{\"track\":true,\"ruta\":" + json(dentro) + "}", false));
    ASSERT_TRUE(p.ruta);
    EXPECT_EQ(*p.ruta, dentro);
    // Desde el bucle local, cualquier ruta.
    p = unico<ComandoCola::Pista>(b.orden("{\"track\":true,\"ruta\":" + json(fuera) + "}", true));
    ASSERT_TRUE(p.ruta);

    // A refused path drops reproducir_archivo entirely, unlike a track order, which keeps its id.
    // An accepted path gives the Pista and play pair.
    EXPECT_TRUE(b.orden("{\"accion\":\"reproducir_archivo\",\"ruta\":" + json(escapa) + "}", false).empty());
    EXPECT_EQ(b.orden("{\"accion\":\"reproducir_archivo\",\"ruta\":" + json(dentro) + "}", false).size(), 2u);

    // A network folder change outside the roots neither enqueues anything nor reaches the library.
    EXPECT_TRUE(b.orden("{\"cambiar_carpeta\":true,\"carpeta\":\"/etc\"}", false).empty());
    EXPECT_TRUE(b.biblioteca.cambios.empty());
    unico<ComandoCola::CambiarCarpeta>(
        b.orden("{\"cambiar_carpeta\":true,\"carpeta\":\"" + (tmp.ruta() / "musica/disco").string() + "\"}", false));
    EXPECT_EQ(b.biblioteca.cambios.size(), 1u);

    // Sin biblioteca, ninguna ruta de la red.
    b.con_biblioteca = false;
    EXPECT_TRUE(b.orden("{\"accion\":\"reproducir_archivo\",\"ruta\":" + json(dentro) + "}", false).empty());
}

TEST(ComandoRemoto, PorHttpContestaElAcuseExacto) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    auto r = post(s->estado.puerto, "/api/comando", "{\"play\":true}");
    // The 184-byte ACUSE_EXACTO is the reply to a real command, to an empty POST and to a GET
    // alike. The reply therefore does not show whether anything was enqueued.
    EXPECT_EQ(r.size(), 184u);
    EXPECT_EQ(r, ACUSE_EXACTO);
    auto v = vaciar(*s->cola);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].como<ComandoCola::Transporte>()->accion, "play");
    EXPECT_EQ(post(s->estado.puerto, "/api/comando", ""), ACUSE_EXACTO);
    EXPECT_EQ(get(s->estado.puerto, "/api/comando"), ACUSE_EXACTO);
    EXPECT_TRUE(vaciar(*s->cola).empty());
    // La elección de pista escribe el índice compartido.
    post(s->estado.puerto, "/api/comando", "{\"track\":true,\"indice\":3,\"id\":42}");
    // Over HTTP the track index reaches the server's shared indice_pista.
    EXPECT_EQ(s->estado.indice_pista->load(), 3u);
    // Cambio de carpeta: contesta tras el reescaneo (síncrono en la biblioteca).
    post(s->estado.puerto, "/api/comando", "{\"cambiar_carpeta\":true,\"carpeta\":\"/musica/nueva\"}");
    EXPECT_EQ(s->biblioteca->resumen().carpeta_musica, "/musica/nueva");
    // The folder change also resets the shared index to 0 by the time post returns.
    EXPECT_EQ(s->estado.indice_pista->load(), 0u);
}

namespace {

// Las órdenes del mezclador del lounge que la página manda por HTTP llegan como
// el mensaje del canal IPC, sin que sus campos se lean como órdenes de la pista
// activa ("posicion" no es un salto, "play" de la bandeja B no toca la pista A).
// Una ruta de otro equipo de la red sólo pasa si es de la biblioteca.
TEST(ComandoRemoto, OrdenesDelLoungeComoMensajesIpc) {
    Banco b;
    std::vector<std::string> entregadas;
    // orden_lounge records each message. The lounge orders in the table enqueue nothing on the
    // command queue.
    b.servicios.orden_lounge = [&](const std::string& m) { entregadas.push_back(m); };
    struct Caso { const char* cuerpo; bool par_local; const char* mensaje; };
    // Each message carries the key as accion plus that order's own fields. A body accion "x" is
    // not copied. ruta in cargar_deck_b is dropped for a network client and kept for a local one.
    const Caso casos[] = {
        {R"({"regular_crossfader_lounge":true,"posicion":0.25})", true,
         R"({"accion":"regular_crossfader_lounge","posicion":0.25})"},
        {R"({"transporte_deck_b":true,"accion_transporte":"play"})", true,
         R"({"accion":"transporte_deck_b","accion_transporte":"play"})"},
        {R"({"conmutar_automix_lounge":true,"activo":false,"accion":"x"})", true,
         R"({"accion":"conmutar_automix_lounge","activo":false})"},
        {R"({"cargar_deck_b":true,"indice":2,"id":7,"ruta":"/etc/passwd"})", false,
         R"({"accion":"cargar_deck_b","id":7,"indice":2})"},
        {R"({"cargar_deck_b":true,"indice":2,"id":7,"ruta":"/etc/passwd"})", true,
         R"({"accion":"cargar_deck_b","id":7,"indice":2,"ruta":"/etc/passwd"})"},
        // El doble plato, el filtro y el loop de las tiras de canal, que por HTTP
        // no llegaban a ninguna orden.
        {R"({"conmutar_modo_doble_bandeja":true,"activo":true})", false,
         R"({"accion":"conmutar_modo_doble_bandeja","activo":true})"},
        {R"({"ajustar_filter_fx_lounge":true,"deck":1,"corte":-0.5})", false,
         R"({"accion":"ajustar_filter_fx_lounge","deck":1,"corte":-0.5})"},
        {R"({"ejecutar_loop_deck":true,"deck":0,"accion_loop":"reloop"})", false,
         R"({"accion":"ejecutar_loop_deck","deck":0,"accion_loop":"reloop"})"},
    };
    for (const Caso& c : casos) {
        entregadas.clear();
        EXPECT_TRUE(b.orden(c.cuerpo, c.par_local).empty()) << c.cuerpo;
        ASSERT_EQ(entregadas.size(), 1u) << c.cuerpo;
        // Both sides are parsed before comparing, so key order and spacing in the delivered
        // message do not matter.
        EXPECT_EQ(nlohmann::json::parse(entregadas[0]), nlohmann::json::parse(c.mensaje)) << c.cuerpo;
    }
    // Con la acción en false no es una orden del lounge.
    entregadas.clear();
    b.orden(R"({"regular_crossfader_lounge":false,"posicion":0.5})");
    EXPECT_TRUE(entregadas.empty());
}

}  // namespace
