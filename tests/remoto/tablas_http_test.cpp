// Las tablas de casos de la lectura de peticiones y de las órdenes remotas,
// pasadas por el servidor de verdad con sockets TCP del bucle local: lo que el
// cliente envía, paquete a paquete, y lo que acaba en la cola de órdenes.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ayudantes_http.h"
#include "remoto/organo_protocolo_http.h"

using namespace ridazer;
using namespace ridazer::pruebas;
using mensajes::ComandoCola;
using namespace std::chrono_literals;

namespace {

// Una línea por orden encolada, con sus campos.
std::string describir(const ComandoCola& c) {
    if (auto* t = c.como<ComandoCola::Transporte>()) return fmt::format("Transporte {}", t->accion);
    if (c.es<ComandoCola::Karaoke>()) return "Karaoke";
    if (auto* s = c.como<ComandoCola::Salida>()) return fmt::format("Salida movil={}", s->movil);
    if (auto* v = c.como<ComandoCola::AjustarVolumen>()) return fmt::format("Volumen {}", v->volumen);
    if (auto* s = c.como<ComandoCola::ConmutarFiltroSubsonico>()) return fmt::format("Subsonico {}", s->activo);
    if (auto* d = c.como<ComandoCola::ConmutarDither>()) return fmt::format("Dither {}", d->activo);
    if (auto* p = c.como<ComandoCola::Pista>())
        return fmt::format("Pista id={} indice={} ruta={}", p->id ? std::to_string(*p->id) : "-", p->indice,
                           p->ruta ? p->ruta->str() : "-");
    if (auto* p = c.como<ComandoCola::Posicion>()) return fmt::format("Posicion {}", p->segundos);
    if (auto* e = c.como<ComandoCola::EqBanda>())
        return fmt::format("EqBanda {} {} canal={}", e->banda, e->ganancia, e->canal);
    if (auto* f = c.como<ComandoCola::AjustarFxVocal>())
        return fmt::format("FxVocal {} {} {}", f->reverb, f->delay_ms, f->feedback);
    if (auto* k = c.como<ComandoCola::CambiarCarpeta>()) return fmt::format("CambiarCarpeta {}", k->ruta.str());
    if (auto* r = c.como<ComandoCola::ConmutarResampling>()) return fmt::format("Resampling {}", r->modo);
    if (auto* d = c.como<ComandoCola::ConmutarDuckingManual>()) return fmt::format("Ducking {}", d->activo);
    if (auto* m = c.como<ComandoCola::ConfigurarCircadianoMarkov>())
        return fmt::format("Circadiano {} {} {}", m->cuadrante_id, m->entropia_objetivo, m->activo);
    return std::string(c.nombre());
}

std::string describir(const std::vector<ComandoCola>& v) {
    std::string s;
    for (const auto& c : v) s += (s.empty() ? "" : " | ") + describir(c);
    return s;
}

struct ServidorConLocuciones {
    std::shared_ptr<mensajes::ColaComandos> cola = mensajes::crear_cola_comandos();
    std::shared_ptr<BibliotecaFalsa> biblioteca = std::make_shared<BibliotecaFalsa>();
    std::mutex m;
    std::vector<remoto::PeticionLocucion> locuciones;
    remoto::EstadoRemoto estado;

    bool arrancar() {
        remoto::EntradaServidorHttp e;
        e.puerto_base = 0;
        e.cola_comandos = cola;
        e.biblioteca = biblioteca;
        e.servicios.lanzar_locucion = [this](const remoto::PeticionLocucion& p) {
            std::lock_guard<std::mutex> g(m);
            locuciones.push_back(p);
        };
        auto r = remoto::iniciar_servidor_http(std::move(e));
        if (!r) return false;
        estado = std::move(r).valor();
        return true;
    }
    std::vector<remoto::PeticionLocucion> tomar_locuciones() {
        std::lock_guard<std::mutex> g(m);
        return std::exchange(locuciones, {});
    }
};

}  // namespace

TEST(TablasPorBucleLocal, OrdenesRemotas) {
    ServidorConLocuciones s;
    ASSERT_TRUE(s.arrancar());
    struct Caso {
        std::string cuerpo;
        std::string encolado;  // "" nada
    };
    const Caso casos[] = {
        {R"({"play":true})", "Transporte play"},
        {"", ""},
        {R"({"accion":"ajustar_volumen","volumen":0.25})", "Volumen 0.25"},
        {R"({"volumen":true})", "Volumen 1"},
        {R"({"volumen": 0.25})", "Volumen 1"},
        {R"({"subsonico":true})", "Subsonico true"},
        {R"({"subsonico":false})", "Subsonico false"},
        {R"({"accion":"conmutar_modo_exclusivo","activo":true})", ""},
        {R"({"salida_movil":true})", ""},
        {R"({"salida":"movil"})", "Salida movil=true"},
        {R"({"track":true,"indice":3,"id":42,"ruta":"C:\\Musica\\a.flac"})", R"(Pista id=42 indice=3 ruta=C:\Musica\a.flac)"},
        {R"({"track":true})", "Pista id=- indice=0 ruta=-"},
        {R"("track" "id":12 "indice":2)", "Pista id=12 indice=2 ruta=-"},
        {R"({"accion":"reproducir_archivo","ruta":"D:\\x.flac"})", R"(Pista id=- indice=0 ruta=D:\x.flac | Transporte play)"},
        {R"({"accion":"reproducir_archivo"})", ""},
        {R"({"seek":true,"segundos":93.5})", "Posicion 93.5"},
        {R"({"posicion":true,"tiempo":"12"})", "Posicion 0"},
        {R"({"eq_banda":true,"banda":5,"ganancia":-3.5})", "EqBanda 5 -3.5 canal=1"},
        {R"({"fx_vocal":true})", "FxVocal 0.4 220 0.32"},
        {R"({"resampling":true,"modo":300})", "Resampling 0"},
        {R"({"circadiano":true,"cuadrante":7})", "Circadiano 7 2.1 true"},
        {R"({"circadiano":true,"cuadrante":"2"})", "Circadiano 255 2.1 true"},
        {R"({"cambiar_carpeta":true,"carpeta":"E:\\Musica"})", R"(CambiarCarpeta E:\Musica)"},
        {R"({"track":true,"id":7,"volumen":1})", "Volumen 1"},
        {R"({"stop":true,"pause":true})", "Transporte pause"},
        {R"({"disparar_anuncio_rapido":true})", ""},
        {R"({"sintetizar_anuncio":true,"texto":"","chime":false})", ""},
        {R"({"sintetizar_anuncio":true,"texto":"Hola","chime":false})", ""},
    };
    for (const auto& c : casos) {
        s.estado.indice_pista->store(99);
        EXPECT_EQ(post(s.estado.puerto, "/api/comando", c.cuerpo), ACUSE_EXACTO) << c.cuerpo;
        EXPECT_EQ(describir(vaciar(*s.cola)), c.encolado) << c.cuerpo;
    }
    // Índice compartido: la pista lo escribe, la entrega no, el cambio de carpeta lo pone a cero.
    post(s.estado.puerto, "/api/comando", R"({"track":true,"indice":3})");
    EXPECT_EQ(s.estado.indice_pista->load(), 3u);
    post(s.estado.puerto, "/api/comando", R"({"accion":"reproducir_archivo","ruta":"/x.flac"})");
    EXPECT_EQ(s.estado.indice_pista->load(), 3u);
    post(s.estado.puerto, "/api/comando", R"({"cambiar_carpeta":true,"carpeta":"/m"})");
    EXPECT_EQ(s.estado.indice_pista->load(), 0u);
    EXPECT_EQ(s.biblioteca->resumen().carpeta_musica, "/m");
    EXPECT_TRUE(s.estado.salida_movil->load());
    vaciar(*s.cola);
    // Los anuncios: el aviso de cocina por omisión, y sin campana cuando se pide.
    auto loc = s.tomar_locuciones();
    ASSERT_EQ(loc.size(), 2u);
    EXPECT_EQ(loc[0].alerta, "campana_cena");
    EXPECT_EQ(loc[0].voz, "es_AR-daniela-high");
    EXPECT_EQ(loc[0].frecuencia, 44100u);
    EXPECT_EQ(loc[1].texto, "Hola");
    EXPECT_EQ(loc[1].alerta, "ninguno");
}

TEST(TablasPorBucleLocal, LecturaDePeticiones) {
    ServidorConLocuciones s;
    ASSERT_TRUE(s.arrancar());
    const auto puerto = s.estado.puerto;
    // Envía los trozos con una pausa entre ellos; `cerrar_escritura` al final si se pide.
    auto enviar_en_trozos = [&](std::vector<std::string> trozos, bool cerrar_escritura,
                                std::chrono::milliseconds pausa = 300ms) {
        auto c = plataforma::conectar_tcp("127.0.0.1", puerto, 10s);
        EXPECT_TRUE(c);
        if (!c) return std::pair<std::string, std::chrono::milliseconds>{};
        auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < trozos.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(pausa);
            c->enviar_todo(trozos[i]);
        }
        if (cerrar_escritura) c->cerrar_escritura();
        std::string r;
        char buf[4096];
        long n;
        while ((n = c->recibir_antes_de(buf, sizeof buf, 20s)) > 0) r.append(buf, static_cast<std::size_t>(n));
        return std::pair{r, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)};
    };
    const std::string cuerpo = R"({"x":1,"volumen":0.25,"relleno":"abcde"})";  // 40 bytes
    ASSERT_EQ(cuerpo.size(), 40u);

    // Content-Length 40 y el cuerpo en dos paquetes (la palabra partida): se esperan los dos.
    auto [r1, t1] = enviar_en_trozos({"POST /api/comando HTTP/1.1\r\nContent-Length: 40\r\n\r\n" + cuerpo.substr(0, 11),
                                      cuerpo.substr(11)},
                                     false);
    EXPECT_EQ(r1, ACUSE_EXACTO);
    EXPECT_EQ(describir(vaciar(*s.cola)), "Volumen 0.25");

    // Cabecera en mayúsculas y minúsculas mezcladas, con blancos alrededor del valor.
    auto [r2, t2] = enviar_en_trozos({"POST /api/comando HTTP/1.1\r\ncOnTeNt-LeNgTh:   40  \r\n\r\n" + cuerpo.substr(0, 11),
                                      cuerpo.substr(11)},
                                     false);
    EXPECT_EQ(r2, ACUSE_EXACTO);
    EXPECT_EQ(describir(vaciar(*s.cola)), "Volumen 0.25");

    // Diez bytes menos de los anunciados: la lectura acaba en el plazo de recepción
    // y el manejador ve el cuerpo más corto.
    auto [r3, t3] = enviar_en_trozos({"POST /api/comando HTTP/1.1\r\nContent-Length: 50\r\n\r\n" + cuerpo}, false);
    EXPECT_EQ(r3, ACUSE_EXACTO);
    EXPECT_GE(t3, 1400ms);
    EXPECT_EQ(describir(vaciar(*s.cola)), "Volumen 0.25");

    // Sólo LF: la línea vacía acaba las cabeceras igual (sin esperar al cierre de
    // escritura del cliente) y el cuerpo es lo que la sigue.
    auto [r4, t4] = enviar_en_trozos({"POST /api/comando HTTP/1.1\nHost: 127.0.0.1\n\n{\"play\":true}"}, true);
    EXPECT_EQ(r4, ACUSE_EXACTO);
    EXPECT_LT(t4, 1400ms);
    EXPECT_EQ(describir(vaciar(*s.cola)), "Transporte play");

    // Una palabra en la consulta cuenta; la consulta no cambia la ruta.
    auto [r5, t5] = enviar_en_trozos({"GET /api/comando?\"next\" HTTP/1.1\r\n\r\n"}, false);
    EXPECT_EQ(r5, ACUSE_EXACTO);
    EXPECT_EQ(describir(vaciar(*s.cola)), "Transporte next");

    // Bytes que no son UTF-8 o una línea de un solo token: sin respuesta, nada encolado.
    auto [r6, t6] = enviar_en_trozos({"POST /api/comando HTTP/1.1\r\n\r\n{\"play\":true}\xff"}, false);
    EXPECT_EQ(r6, "");
    auto [r7, t7] = enviar_en_trozos({"POST\r\n\r\n{\"play\":true}"}, false);
    EXPECT_EQ(r7, "");
    EXPECT_TRUE(vaciar(*s.cola).empty());
}
