// El servidor con sockets reales en el bucle local: enlace de puertos, hilos,
// enrutado, formas de respuesta, página, hojas de estilo y comprobaciones de origen.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <random>
#include <thread>

#include "ayudantes_http.h"
#include "comun/consola.h"
#include "remoto/enrutador_http.h"
#include "remoto/organo_protocolo_http.h"
#include "remoto/pagina_incrustada.h"
#include "remoto/pagina_interfaz.h"

using namespace ridazer;
using namespace ridazer::pruebas;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool es_pagina(const std::string& r) {
    return r.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: ", 0) == 0;
}

std::uint16_t puerto_al_azar() {
    static std::mt19937 gen(std::random_device{}());
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 59000)(gen));
}

}  // namespace

TEST(Enlace, PuertoOcupadoPasaAlSiguienteConUnAviso) {
    // Otros procesos de prueba usan puertos a la vez: se reintenta con otra base.
    for (int intento = 0; intento < 20; ++intento) {
        std::uint16_t base = puerto_al_azar();
        auto ocupante = plataforma::escuchar_tcp("0.0.0.0", base);
        if (!ocupante) continue;
        comun::CapturaConsola captura;
        auto escucha = remoto::enlazar_servidor_http(base);
        ASSERT_TRUE(escucha) << escucha.error();
        if (escucha->puerto_local() != base + 1) continue;
        int avisos = 0;
        for (const auto& l : captura.lineas())
            if (l.flujo == comun::Flujo::Error) ++avisos;
        EXPECT_EQ(avisos, 1);
        EXPECT_TRUE(captura.contiene(comun::Flujo::Error,
                                     "Aviso: Puerto " + std::to_string(base) + " ocupado (Address already in use"));
        EXPECT_TRUE(captura.contiene(comun::Flujo::Error, "), intentando siguiente..."));
        EXPECT_TRUE(captura.contiene(comun::Flujo::Salida, "🌐 [Servidor HTTP] Enlazado exitosamente en http://127.0.0.1:" +
                                                                std::to_string(base + 1)));
        return;
    }
    FAIL() << "no se encontró un par de puertos libres";
}

TEST(Enlace, RangoSaturadoEnlazaUnPuertoDelSistema) {
    for (int intento = 0; intento < 20; ++intento) {
        std::uint16_t base = puerto_al_azar();
        std::vector<plataforma::SocketTcp> ocupantes;
        for (unsigned i = 0; i < remoto::INTENTOS_PUERTO; ++i) {
            auto o = plataforma::escuchar_tcp("0.0.0.0", static_cast<std::uint16_t>(base + i));
            if (!o) break;
            ocupantes.push_back(std::move(o).valor());
        }
        if (ocupantes.size() != remoto::INTENTOS_PUERTO) continue;
        comun::CapturaConsola captura;
        auto escucha = remoto::enlazar_servidor_http(base);
        ASSERT_TRUE(escucha);
        std::uint16_t p = escucha->puerto_local();
        EXPECT_TRUE(p < base || p > base + 50);
        int avisos = 0;
        for (const auto& l : captura.lineas())
            if (l.flujo == comun::Flujo::Error && l.texto.rfind("Aviso: Puerto ", 0) == 0) ++avisos;
        EXPECT_EQ(avisos, 51);
        EXPECT_TRUE(captura.contiene(comun::Flujo::Error,
                                     "Aviso: Rango de puertos saturado. Enlazando puerto dinámico del sistema..."));
        EXPECT_TRUE(captura.contiene(comun::Flujo::Salida, "🌐 [Servidor HTTP] Enlazado en puerto dinámico http://127.0.0.1:" +
                                                                std::to_string(p)));
        return;
    }
    FAIL() << "no se encontró un rango de 51 puertos libres";
}

TEST(Servidor, PreflightExactoEnCualquierRuta) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    for (const char* ruta : {"/", "/api/comando", "/no/existe", "/api/telemetria?x=1"}) {
        auto r = peticion_http(s->estado.puerto, std::string("OPTIONS ") + ruta + " HTTP/1.1\r\nOrigin: https://otro.example\r\n\r\n");
        EXPECT_EQ(r.size(), 191u) << ruta;
        EXPECT_EQ(r, PREFLIGHT_EXACTO) << ruta;
    }
    // En minúsculas no es un preflight: se enruta por la ruta.
    auto r = peticion_http(s->estado.puerto, "options / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(es_pagina(r));
}

TEST(Servidor, RutasSinManejadorDanLaPagina) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    for (const char* ruta : {"/", "/x", "/favicon.ico", "/api/radios", "/API/telemetria", "/api/telemetria/",
                             "/css/no-existe.css", "/otra/no-existe.css"}) {
        auto r = get(puerto, ruta);
        ASSERT_TRUE(es_pagina(r)) << ruta << "\n" << r.substr(0, 200);
        EXPECT_EQ(r.find("Access-Control-Allow-Origin"), std::string::npos) << ruta;
        std::string cuerpo = cuerpo_de(r);
        EXPECT_NE(r.find("Content-Length: " + std::to_string(cuerpo.size()) + "\r\n"), std::string::npos);
        EXPECT_EQ(cuerpo.find(remoto::MARCA_INYECCION), std::string::npos) << ruta;
        EXPECT_NE(cuerpo.find("window.PUERTO_RIDAZER_NATIVO = " + std::to_string(puerto) + ";\n"
                              "window.BIBLIOTECA_INICIAL = {\"directorio_raiz\":\"/home/usuario/Música\","
                              "\"total_pistas\":12};"),
                  std::string::npos)
            << ruta;
    }
}

TEST(Servidor, ConsultaYMetodoNoCambianElEnrutado) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    // La consulta no cuenta para elegir la ruta, ni el método.
    auto r = get(s->estado.puerto, "/api/albumes?limite=5");
    EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: ", 0), 0u) << r;
    EXPECT_NE(r.find("\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n{\"total_albumes\":0,"),
              std::string::npos);
    auto p = post(s->estado.puerto, "/api/pistas", "{}");
    EXPECT_NE(p.find("{\"carpeta\":\"\",\"total\":0,\"pistas\":[]}"), std::string::npos) << p;
    EXPECT_NE(get(s->estado.puerto, "/api/caratula?x=1").find("HTTP/1.1 404 Not Found\r\n"), std::string::npos);
    EXPECT_EQ(get(s->estado.puerto, "/api/letra"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: 20\r\n"
              "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n{\"encontrada\":false}");
    EXPECT_NE(get(s->estado.puerto, "/api/cd").find("charset=utf-8"), std::string::npos);
    EXPECT_EQ(remoto::tabla_rutas().size(), 34u);
}

TEST(Servidor, PaginaYHojasDeLaCarpetaDeTrabajo) {
    CarpetaTemporal tmp;
    escribir_archivo(tmp.ruta() / "interfaz_escritorio/css/tema.css", "body{color:red}");
    escribir_archivo(tmp.ruta() / "secreto.css", "privado");
    fs::create_directories(tmp.ruta() / "interfaz_escritorio/enlaces");
    fs::create_symlink(tmp.ruta() / "secreto.css", tmp.ruta() / "interfaz_escritorio/enlaces/fuera.css");
    EnCarpeta en(tmp.ruta());
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;

    const std::string hoja =
        "HTTP/1.1 200 OK\r\nContent-Type: text/css; charset=UTF-8\r\nContent-Length: 15\r\nConnection: close\r\n\r\n"
        "body{color:red}";
    EXPECT_EQ(get(puerto, "/css/tema.css"), hoja);
    EXPECT_EQ(get(puerto, "//css/tema.css"), hoja);
    EXPECT_EQ(get(puerto, "/css/tema.css?v=3"), hoja);
    for (const char* fuera : {"/css/../secreto.css", "/../secreto.css", "/C:/x.css", "/enlaces/fuera.css"})
        EXPECT_TRUE(es_pagina(get(puerto, fuera))) << fuera;

    // Sin index.html, la incrustada; con él, el archivo (leído de nuevo en cada petición).
    EXPECT_EQ(cuerpo_de(get(puerto, "/")).size(),
              remoto::inyectar_en_pagina(remoto::pagina_incrustada(),
                                         remoto::texto_inyeccion(puerto, "{\"directorio_raiz\":\"/home/usuario/Música\","
                                                                         "\"total_pistas\":12}",
                                                         "", remoto::texto_direcciones_pagina_entorno()))
                  .size());
    escribir_archivo(tmp.ruta() / "interfaz_escritorio/index.html", "<p>A</p><script>/* __INYECCION_BIBLIOTECA_NATIVA__ */"
                                                          "/* __INYECCION_BIBLIOTECA_NATIVA__ */</script>");
    s->biblioteca->total = 0;
    s->biblioteca->carpeta = "/música/</script><b>";
    std::string inyeccion = "window.PUERTO_RIDAZER_NATIVO = " + std::to_string(puerto) +
                            ";\nwindow.BIBLIOTECA_INICIAL = {\"directorio_raiz\":\"/música/\\u003c/script>\\u003cb>\","
                            "\"total_pistas\":0};\n" + remoto::texto_direcciones_pagina_entorno();
    // La página no se deja enmarcar por otro sitio; la hoja de estilo conserva sus bytes.
    const std::string cuerpo = "<p>A</p><script>" + inyeccion + inyeccion + "</script>";
    EXPECT_EQ(get(puerto, "/"), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " +
                                    std::to_string(cuerpo.size()) +
                                    "\r\nX-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors "
                                    "'none'\r\nConnection: close\r\n\r\n" +
                                    cuerpo);
    escribir_archivo(tmp.ruta() / "interfaz_escritorio/index.html", "no es UTF-8 \xff");
    EXPECT_NE(cuerpo_de(get(puerto, "/")).find("</html>"), std::string::npos);  // la incrustada
}

// De la carpeta de trabajo sólo se leen archivos regulares y con tope: una
// tubería con nombre en lugar de la página o de una hoja no retiene a ningún
// trabajador (se sirve la incrustada), y una página enorme tampoco se lee.
TEST(Servidor, PaginaYHojasQueNoSonArchivosRegularesNoSeLeen) {
    CarpetaTemporal tmp;
    const fs::path carpeta = tmp.ruta() / "interfaz_escritorio";
    fs::create_directories(carpeta / "css");
    EnCarpeta en(tmp.ruta());
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    const std::string incrustada = get(puerto, "/");
    ASSERT_TRUE(es_pagina(incrustada));
    ASSERT_EQ(::mkfifo((carpeta / "index.html").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((carpeta / "css/tubo.css").c_str(), 0600), 0);
    // Más peticiones que trabajadores: si una tubería retuviera a alguno, las últimas no tendrían respuesta.
    for (unsigned i = 0; i < remoto::TRABAJADORES_HTTP + 4; ++i)
        ASSERT_EQ(peticion_http(puerto, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 10s), incrustada) << i;
    EXPECT_EQ(peticion_http(puerto, "GET /css/tubo.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 10s), incrustada);

    // Una página (de bytes nulos: UTF-8 válido) un byte mayor que el tope deja la incrustada.
    fs::remove(carpeta / "index.html");
    { std::ofstream(carpeta / "index.html", std::ios::binary); }
    fs::resize_file(carpeta / "index.html", remoto::TOPE_PAGINA + 1);
    EXPECT_EQ(get(puerto, "/"), incrustada);
    fs::resize_file(carpeta / "index.html", 1000);
    EXPECT_EQ(cuerpo_de(get(puerto, "/")), std::string(1000, '\0'));
}

TEST(Servidor, SinBibliotecaLaPaginaRecibeUnObjetoVacio) {
    auto s = arrancar_servidor_prueba(false);
    ASSERT_TRUE(s);
    EXPECT_NE(get(s->estado.puerto, "/").find("window.BIBLIOTECA_INICIAL = {};"), std::string::npos);
}

// Admisión de una petición: Host, Origin y Sec-Fetch-Site, en la función pura
// y por HTTP (la ruta de órdenes contesta el acuse pero no encola nada si rechaza).
TEST(Servidor, OrigenesAjenosSeRechazan) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    const std::string p = std::to_string(puerto);
    const std::string nombre = s->estado.telemetria->magic_dns.leer();
    ASSERT_FALSE(nombre.empty());
    struct Caso {
        std::string host;
        std::string origen;  // "" sin cabecera
        bool admitida;
    };
    const Caso casos[] = {
        {"127.0.0.1:" + p, "", true},
        {"127.0.0.1:" + p, "null", false},  // un marco aislado o una URL data: de cualquier página
        {"127.0.0.1:" + p, "http://127.0.0.1:" + p, true},
        {"localhost:" + p, "http://LOCALHOST:" + p, true},
        {"127.0.0.1:" + p, "http://localhost:" + p, true},  // otro nombre del bucle local, mismo puerto
        {"192.168.1.20:" + p, "http://192.168.1.20:" + p, true},
        {"[::1]:" + p, "http://[::1]:" + p, true},
        {nombre + ":" + p, "http://" + nombre + ":" + p, true},  // el nombre que muestra la página
        {nombre + ".local:" + p, "http://" + nombre + ".local:" + p, true},
        {nombre + ".malla-ejemplo.ts.net:" + p, "", true},
        {nombre + ".sitio-ajeno.example:" + p, "", false},  // un sitio que lleva el nombre del equipo
        {nombre + ".local.sitio-ajeno.example:" + p, "", false},
        {"127.0.0.1:" + p, "http://evil.example", false},
        {"127.0.0.1:" + p, "https://127.0.0.1:" + p, false},
        {"127.0.0.1:" + p, "http://127.0.0.1:1", false},
        {"192.168.1.20:" + p, "http://192.168.1.21:" + p, false},
        {"evil.example:" + p, "", false},  // nombre de dominio: revinculación de DNS
        {"evil.example:" + p, "http://evil.example:" + p, false},
        {"localhost.evil.example", "", false},
        {nombre + "x:" + p, "", false},           // otro nombre que empieza igual
        {"x" + nombre + ":" + p, "", false},
        {nombre + ".:" + p, "", false},
        {nombre + ":" + p, "http://evil.example", false},
    };
    const remoto::ServidorPropio propio{
        [&] { return puerto; }, std::make_shared<const remoto::NombresEquipo>(remoto::nombres_equipo_del_sistema(nombre))};
    for (const auto& c : casos) {
        std::string cab = "Host: " + c.host + "\r\n" + (c.origen.empty() ? "" : "Origin: " + c.origen + "\r\n");
        EXPECT_EQ(remoto::peticion_admitida("GET / HTTP/1.1\r\n" + cab + "\r\n", "/api/comando", propio), c.admitida)
            << c.host << " " << c.origen;
        std::string r = peticion_http(puerto, "POST /api/comando HTTP/1.1\r\n" + cab +
                                                  "Content-Length: 13\r\n\r\n{\"play\":true}");
        EXPECT_EQ(r, ACUSE_EXACTO);
        auto cmds = vaciar(*s->cola);
        EXPECT_EQ(cmds.size(), c.admitida ? 1u : 0u) << c.host << " " << c.origen;
        auto j = peticion_http(puerto, "GET /api/pistas HTTP/1.1\r\n" + cab + "\r\n");
        if (!c.admitida) {
            EXPECT_NE(j.find("rechazada"), std::string::npos) << j;
        }
        auto pag = peticion_http(puerto, "GET / HTTP/1.1\r\n" + cab + "\r\n");
        EXPECT_EQ(es_pagina(pag), c.admitida) << c.host << " " << c.origen;
    }
}

// El Host: el nombre del equipo solo, con un dominio local, uno propio o el de
// la malla; nunca seguido de otro dominio, que un sitio ajeno puede tener y
// hacer apuntar aquí (revinculación de DNS).
TEST(Servidor, HostDelEquipoSoloConSusDominios) {
    const auto nombres = remoto::calcular_nombres_equipo(
        "Estudio-Norte", "estudio-norte",
        "# red de casa\nnameserver 192.168.1.1\ndomain casa.example\nsearch oficina.example lan.  ; otra\n"
        "# search comentado.example\nsearch\tRed-Dos.Example\n");
    struct Caso {
        std::string host;
        bool admitido;
    };
    const Caso casos[] = {
        {"estudio-norte", true},
        {"estudio-norte.local", true},
        {"estudio-norte.lan", true},
        {"estudio-norte.home", true},
        {"estudio-norte.home.arpa", true},
        {"estudio-norte.internal", true},
        {"estudio-norte.localdomain", true},
        {"estudio-norte.casa.example", true},      // "domain" de resolv.conf
        {"estudio-norte.oficina.example", true},   // "search"
        {"estudio-norte.red-dos.example", true},
        {"estudio-norte.tail1a2b.ts.net", true},   // la malla
        {"localhost", true},
        {"192.168.1.20", true},
        {"[::1]", true},
        {"[fe80::1]", true},
        {"estudio-norte.sitio-ajeno.example", false},
        {"estudio-norte.local.sitio-ajeno.example", false},
        {"estudio-norte.casa.example.sitio-ajeno.example", false},
        {"estudio-norte.comentado.example", false},  // sólo en un comentario
        {"estudio-norte.ts.net", false},
        {"estudio-norte.a.b.ts.net", false},
        {"estudio-norte.", false},
        {"estudio-nortex", false},
        {"xestudio-norte", false},
        {"otro.local", false},
        {"ridazer", false},  // el nombre por defecto no es el del equipo
        {"localhost.sitio-ajeno.example", false},
        {"1.2.3", false},
        {"", false},
    };
    for (const auto& c : casos) EXPECT_EQ(remoto::host_admitido(c.host, nombres), c.admitido) << c.host;

    // Un nombre de sistema con dominio vale entero, y su primera etiqueta sola,
    // con un dominio local o con ese dominio.
    const auto fqdn = remoto::calcular_nombres_equipo("caja.oficina.example", "caja.oficina.example", "");
    for (const char* h : {"caja", "caja.oficina.example", "caja.local"})
        EXPECT_TRUE(remoto::host_admitido(h, fqdn)) << h;
    for (const char* h : {"oficina.example", "otra.oficina.example", "caja.oficina.example.sitio-ajeno.example"})
        EXPECT_FALSE(remoto::host_admitido(h, fqdn)) << h;

    // Por HTTP, con el nombre verdadero del sistema desde la primera petición
    // (sin esperar al primer ciclo de la sonda).
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const std::string p = std::to_string(s->estado.puerto);
    char buf[256] = {};
    ASSERT_EQ(::gethostname(buf, sizeof buf - 1), 0);
    std::string sistema = buf;
    for (char& ch : sistema) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    {
        std::lock_guard<std::mutex> g(s->estado.sonda->mutex);
        EXPECT_EQ(s->estado.telemetria->magic_dns.leer(), s->estado.sonda->sonda.nombre_equipo);
    }
    const std::pair<std::string, bool> por_http[] = {
        {sistema, true}, {sistema + ".local", true}, {sistema + ".sitio-ajeno.example", false}};
    for (const auto& [host, admitida] : por_http) {
        EXPECT_EQ(peticion_http(s->estado.puerto, "POST /api/comando HTTP/1.1\r\nHost: " + host + ":" + p +
                                                      "\r\nContent-Length: 13\r\n\r\n{\"play\":true}"),
                  ACUSE_EXACTO);
        EXPECT_EQ(vaciar(*s->cola).size(), admitida ? 1u : 0u) << host;
    }
}

// "null" no abre ninguna ruta: ni una orden ni una ruta de archivo; el origen
// de la propia página sí.
TEST(Servidor, OrigenNullNoMandaNiLeeArchivos) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    const std::string propio = "Origin: http://127.0.0.1:" + std::to_string(puerto) + "\r\n";
    const std::string cuerpos[] = {
        R"({"accion":"play","play":true})",
        R"({"accion":"reproducir_archivo","reproducir_archivo":true,"ruta":"/etc/hostname"})",
    };
    for (const auto& cuerpo : cuerpos) {
        EXPECT_EQ(post(puerto, "/api/comando", cuerpo, "Origin: null\r\n"), ACUSE_EXACTO);
        EXPECT_TRUE(vaciar(*s->cola).empty()) << cuerpo;
        EXPECT_EQ(post(puerto, "/api/comando", cuerpo, propio), ACUSE_EXACTO);
        EXPECT_FALSE(vaciar(*s->cola).empty()) << cuerpo;
    }
    EXPECT_NE(get(puerto, "/api/carpetas_musica", "Origin: null\r\n").find("rechazada"), std::string::npos);
    EXPECT_FALSE(es_pagina(get(puerto, "/", "Origin: null\r\n")));
}

// Sec-Fetch-Site: otro sitio (o un subdominio hermano) no llega a "/api/",
// salvo a las rutas de imágenes; la página y el flujo no cambian.
TEST(Servidor, PeticionesDeOtroSitioSinOrigenSeRechazanEnLaApi) {
    const remoto::ServidorPropio propio{[] { return std::uint16_t{8443}; },
                                        std::make_shared<const remoto::NombresEquipo>(
                                            remoto::calcular_nombres_equipo("equipo", "equipo", ""))};
    struct Caso {
        std::string ruta;
        std::string sitio;
        bool admitida;
    };
    const Caso casos[] = {
        {"/api/escanear", "cross-site", false},
        {"/api/escanear", "same-site", false},
        {"/api/escanear", "Cross-Site", false},
        {"/api/carpetas_musica/restaurar_defecto", "cross-site", false},
        {"/api/cd", "cross-site", false},
        {"/api/inmersivo", "same-site", false},
        {"/api/comando", "cross-site", false},
        {"/api/ruta_que_aun_no_existe", "cross-site", false},
        {"/api/escanear", "same-origin", true},
        {"/api/escanear", "none", true},
        {"/api/escanear", "", true},
        {"/api/caratula", "cross-site", true},
        {"/api/foto_artista", "cross-site", true},
        {"/api/insignia", "same-site", true},
        {"/", "cross-site", true},
        {"/stream.flac", "cross-site", true},
    };
    for (const auto& c : casos) {
        std::string texto = "GET " + c.ruta + " HTTP/1.1\r\nHost: 127.0.0.1:8443\r\n" +
                            (c.sitio.empty() ? "" : "Sec-Fetch-Site: " + c.sitio + "\r\n") + "\r\n";
        EXPECT_EQ(remoto::peticion_admitida(texto, c.ruta, propio), c.admitida) << c.ruta << " " << c.sitio;
    }
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    EXPECT_EQ(peticion_http(puerto, "GET /api/comando?x HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\nContent-Length: "
                                    "13\r\n\r\n{\"play\":true}"),
              ACUSE_EXACTO);
    EXPECT_TRUE(vaciar(*s->cola).empty());
    EXPECT_NE(get(puerto, "/api/escanear", "Sec-Fetch-Site: cross-site\r\n").find("rechazada"), std::string::npos);
    EXPECT_TRUE(es_pagina(get(puerto, "/", "Sec-Fetch-Site: cross-site\r\n")));
}

// Un bloque de cabeceras que llena el búfer no se enruta: lo que quedó fuera
// (un Origin ajeno) nunca se vio.
TEST(Servidor, CabecerasCortadasNoSeEnrutan) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    const std::string relleno = "X-Relleno: " + std::string(20 * 1024, 'r') + "\r\n";
    ASSERT_GT(relleno.size(), 16384u);
    auto peticion = [&](std::string_view linea, std::string_view cuerpo) {
        return std::string(linea) + "\r\nHost: 127.0.0.1:" + std::to_string(puerto) + "\r\n" + relleno +
               "Origin: http://evil.example\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" +
               std::string(cuerpo);
    };
    const std::string orden = peticion("POST /api/comando HTTP/1.1", "{\"play\":true}");
    ASSERT_GE(orden.size(), 20u * 1024);
    EXPECT_EQ(peticion_http(puerto, orden), ACUSE_EXACTO);  // su forma de fallo: el acuse
    EXPECT_TRUE(vaciar(*s->cola).empty());
    EXPECT_NE(peticion_http(puerto, peticion("GET /api/pistas HTTP/1.1", "")).find("{\"ok\":false,\"error\":"),
              std::string::npos);
    EXPECT_EQ(peticion_http(puerto, peticion("GET / HTTP/1.1", "")),
              "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nAccess-Control-Allow-Origin: "
              "*\r\nConnection: close\r\n\r\n");
    // Una petición que sí cabe sigue enrutándose.
    EXPECT_EQ(post(puerto, "/api/comando", "{\"play\":true}", "X-Relleno: " + std::string(15000, 'r') + "\r\n"),
              ACUSE_EXACTO);
    EXPECT_EQ(vaciar(*s->cola).size(), 1u);
}

// Unas cabeceras que acaban porque el cliente cierra su lado, antes de la
// línea vacía, no se enrutan ni se contestan (lo que faltaba, un Origin por
// ejemplo, nunca se vio). Las líneas acabadas en LF solo sí valen.
TEST(Servidor, CabecerasSinLineaVaciaNoSeEnrutan) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(puerto) + "\r\n";
    const std::string cortadas[] = {
        "POST /api/comando HTTP/1.1\r\n" + host + "Content-Length: 13\r\n{\"play\":true}",
        "POST /api/comando HTTP/1.1\r\n" + host + "Content-Length: 13\r\n",
        "POST /api/comando HTTP/1.1\r\n" + host + "Content-Length: 13\r\n\r",
        "GET / HTTP/1.1\r\n" + host,
        "OPTIONS / HTTP/1.1",
    };
    for (const auto& texto : cortadas) {
        auto c = plataforma::conectar_tcp("127.0.0.1", puerto, 10s);
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->enviar_todo(texto));
        c->cerrar_escritura();
        EXPECT_EQ(leer_hasta_cierre(*c, 10s), "") << texto;
        EXPECT_TRUE(vaciar(*s->cola).empty()) << texto;
    }
    EXPECT_EQ(peticion_http(puerto, "POST /api/comando HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(puerto) +
                                        "\nContent-Length: 13\n\n{\"play\":true}"),
              ACUSE_EXACTO);
    EXPECT_EQ(vaciar(*s->cola).size(), 1u);
}

TEST(Servidor, CuerpoExcesivoYClienteMudo) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    auto r = peticion_http(s->estado.puerto, "POST /api/comando HTTP/1.1\r\nContent-Length: 99000000\r\n\r\n{");
    EXPECT_EQ(r.rfind("HTTP/1.1 413 ", 0), 0u) << r;
    // Un cliente que conecta y no envía nada se cierra sin respuesta tras el plazo de recepción.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(peticion_http(s->estado.puerto, ""), "");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1400ms);
    EXPECT_EQ(peticion_http(s->estado.puerto, "OPTIONS / HTTP/1.1\r\n\r\n"), PREFLIGHT_EXACTO);
}

// Quien cierra su lado sin pedir nada recibe un RST (su extremo no queda en
// TIME_WAIT); quien pide y después cierra su lado recibe la respuesta entera y
// un fin de flujo normal.
TEST(Servidor, ConexionCerradaSinPedirNadaSeCortaEnSeco) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    auto recibir_tras_respuesta = [](plataforma::SocketTcp& c, std::string& datos) {
        char buf[4096];
        for (;;) {
            pollfd p{c.fd(), POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return -2;  // sin nada en 10 s
            const ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
            if (n > 0) {
                datos.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            return n == 0 ? 0 : errno;
        }
    };
    auto muda = plataforma::conectar_tcp("127.0.0.1", s->estado.puerto, 10s);
    ASSERT_TRUE(muda);
    muda->cerrar_escritura();
    std::string nada;
    EXPECT_EQ(recibir_tras_respuesta(*muda, nada), ECONNRESET);
    EXPECT_EQ(nada, "");

    auto pide = plataforma::conectar_tcp("127.0.0.1", s->estado.puerto, 10s);
    ASSERT_TRUE(pide);
    ASSERT_TRUE(pide->enviar_todo("OPTIONS / HTTP/1.1\r\n\r\n"));
    pide->cerrar_escritura();
    std::string respuesta;
    EXPECT_EQ(recibir_tras_respuesta(*pide, respuesta), 0);
    EXPECT_EQ(respuesta, PREFLIGHT_EXACTO);
}

// Una biblioteca que falla: la ruta de la página lanza y el trabajador sigue vivo.
class BibliotecaRota : public BibliotecaFalsa {
public:
    remoto::ResumenBiblioteca resumen() override { throw std::runtime_error("biblioteca rota"); }
};

TEST(Servidor, UnFalloEnUnManejadorNoMataATrabajadores) {
    auto s = std::make_unique<ServidorPrueba>();
    remoto::EntradaServidorHttp e;
    e.puerto_base = 0;
    e.biblioteca = std::make_shared<BibliotecaRota>();
    auto r = remoto::iniciar_servidor_http(std::move(e));
    ASSERT_TRUE(r);
    comun::CapturaConsola captura;
    for (int i = 0; i < 40; ++i) EXPECT_EQ(get(r->puerto, "/"), "");
    // Los 16 trabajadores siguen atendiendo: 32 peticiones a la vez reciben respuesta.
    std::vector<std::thread> hilos;
    std::atomic<int> bien{0};
    for (int i = 0; i < 32; ++i)
        hilos.emplace_back([&] {
            if (peticion_http(r->puerto, "OPTIONS / HTTP/1.1\r\n\r\n") == PREFLIGHT_EXACTO) ++bien;
        });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(bien, 32);
    EXPECT_TRUE(captura.contiene(comun::Flujo::Error, "biblioteca rota"));
}

TEST(Servidor, TrescientasConexionesALaVezRecibenRespuesta) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    constexpr int N = 300;
    std::vector<plataforma::SocketTcp> clientes;
    for (int i = 0; i < N; ++i) {
        auto c = plataforma::conectar_tcp("127.0.0.1", s->estado.puerto, 10s);
        ASSERT_TRUE(c) << i << ": " << c.error();
        clientes.push_back(std::move(c).valor());
    }
    const std::string pet = "POST /api/comando HTTP/1.1\r\nContent-Length: 13\r\n\r\n{\"play\":true}";
    for (auto& c : clientes) ASSERT_TRUE(c.enviar_todo(pet));
    int bien = 0;
    for (auto& c : clientes) {
        std::string r;
        char buf[512];
        for (;;) {
            long n = c.recibir_antes_de(buf, sizeof buf, 30s);
            if (n <= 0) break;
            r.append(buf, static_cast<std::size_t>(n));
        }
        if (r == ACUSE_EXACTO) ++bien;
    }
    EXPECT_EQ(bien, N);
    EXPECT_EQ(vaciar(*s->cola).size(), static_cast<std::size_t>(N));
}

TEST(Servidor, ClientesQueGoteanNoRetienenTrabajadoresPasadoElPlazo) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    // Uno más que trabajadores: todos quedan ocupados por clientes que envían un byte cada 400 ms.
    constexpr unsigned LENTOS = remoto::TRABAJADORES_HTTP + 1;
    std::vector<plataforma::SocketTcp> lentos;
    for (unsigned i = 0; i < LENTOS; ++i) {
        auto c = plataforma::conectar_tcp("127.0.0.1", s->estado.puerto, 10s);
        ASSERT_TRUE(c);
        c->enviar_todo("POST /api/comando HTTP/1.1\r\n");
        lentos.push_back(std::move(c).valor());
    }
    std::atomic<bool> parar{false};
    std::vector<std::chrono::steady_clock::time_point> cerrado(LENTOS);
    std::thread goteo([&] {
        std::vector<bool> vivo(LENTOS, true);
        while (!parar) {
            for (unsigned i = 0; i < LENTOS; ++i)
                if (vivo[i] && !lentos[i].enviar_todo("X")) {
                    vivo[i] = false;
                    cerrado[i] = std::chrono::steady_clock::now();
                }
            std::this_thread::sleep_for(400ms);
        }
    });
    auto t0 = std::chrono::steady_clock::now();
    // Una petición normal espera a que un trabajador quede libre por el plazo total.
    std::string r = peticion_http(s->estado.puerto, "OPTIONS / HTTP/1.1\r\n\r\n", 60s);
    auto espera = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r, PREFLIGHT_EXACTO);
    EXPECT_LT(espera, remoto::PLAZO_PETICION + 10s);
    // Los lentos ven el cierre del servidor (sus cabeceras sin acabar no se enrutan).
    for (unsigned i = 0; i < remoto::TRABAJADORES_HTTP; ++i) {
        char buf[1024];
        long n;
        while ((n = lentos[i].recibir_antes_de(buf, sizeof buf, 20s)) > 0) {
        }
        EXPECT_EQ(n, 0) << i;
    }
    parar = true;
    goteo.join();
}

TEST(Enlace, LasConexionesAceptadasHeredanSusOpcionesDelOyente) {
    comun::CapturaConsola captura;
    auto escucha = remoto::enlazar_servidor_http(0);
    ASSERT_TRUE(escucha) << escucha.error();
    auto cliente = plataforma::conectar_tcp("127.0.0.1", escucha->puerto_local(), 10s);
    ASSERT_TRUE(cliente) << cliente.error();
    auto conexion = plataforma::aceptar(*escucha);
    ASSERT_TRUE(conexion) << conexion.error();
    int nodelay = 0;
    socklen_t largo = sizeof nodelay;
    ASSERT_EQ(getsockopt(conexion->fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &largo), 0);
    EXPECT_NE(nodelay, 0);
    auto plazo_de = [&](int opcion) {
        timeval tv{};
        socklen_t l = sizeof tv;
        EXPECT_EQ(getsockopt(conexion->fd(), SOL_SOCKET, opcion, &tv, &l), 0);
        return std::chrono::milliseconds(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    };
    EXPECT_EQ(plazo_de(SO_RCVTIMEO), remoto::PLAZO_RECEPCION);
    EXPECT_EQ(plazo_de(SO_SNDTIMEO), remoto::PLAZO_ENVIO);
    EXPECT_TRUE(conexion->par_es_bucle_local());
    // El plazo de recepción del oyente no hace fallar a quien espera conexiones.
    std::thread tarde([&] {
        std::this_thread::sleep_for(remoto::PLAZO_RECEPCION + 500ms);
        auto c = plataforma::conectar_tcp("127.0.0.1", escucha->puerto_local(), 10s);
        EXPECT_TRUE(c);
        std::this_thread::sleep_for(500ms);
    });
    auto segunda = plataforma::aceptar(*escucha);
    EXPECT_TRUE(segunda) << (segunda ? "" : segunda.error());
    tarde.join();
}

namespace {

// Una petición GET desde `origen` y el tiempo que tarda su respuesta entera.
std::pair<std::string, std::chrono::milliseconds> cronometrar(std::string_view origen, std::uint16_t puerto,
                                                              std::string_view objetivo) {
    auto t0 = std::chrono::steady_clock::now();
    auto c = conectar_desde(origen, puerto);
    if (!c.valido()) return {"<sin conexión>", 0ms};
    c.enviar_todo("GET " + std::string(objetivo) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                  "\r\n\r\n");
    std::string r = leer_hasta_cierre(c);
    return {r, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)};
}

// Conexiones que mandan media petición y esperan: retienen a su trabajador.
std::vector<plataforma::SocketTcp> retener(std::string_view origen, std::uint16_t puerto, int cuantas) {
    std::vector<plataforma::SocketTcp> v;
    for (int i = 0; i < cuantas; ++i) {
        auto c = conectar_desde(origen, puerto);
        EXPECT_TRUE(c.valido());
        c.enviar_todo("POST /api/comando HTTP/1.1\r\nContent-Length: 13\r\n\r\n{\"pl");
        v.push_back(std::move(c));
    }
    std::this_thread::sleep_for(300ms);  // que los trabajadores las tomen
    return v;
}

}  // namespace

// Un equipo que abre muchas conexiones lentas ocupa sólo su cupo de
// trabajadores: otro equipo se atiende en seguida, y las suyas aparcadas se
// atienden al quedar libre su cupo.
TEST(ParesServidorSerie, UnParNoAcaparaLosTrabajadores) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    for (int cuantas : {8, 20}) {
        auto lentas = retener("127.0.0.2", puerto, cuantas);
        for (const char* otro : {"127.0.0.3", "127.0.0.1"}) {
            auto [r, tardo] = cronometrar(otro, puerto, "/api/telemetria");
            EXPECT_NE(r.find("\"pista_id\""), std::string::npos) << otro << " " << cuantas;
            EXPECT_LT(tardo, 100ms) << otro << " " << cuantas;
        }
        // Las lentas terminan su petición: todas reciben su acuse, también las aparcadas.
        for (auto& c : lentas) c.enviar_todo("ay\":true}");
        int acuses = 0;
        for (auto& c : lentas) acuses += leer_hasta_cierre(c, 10s) == ACUSE_EXACTO;
        EXPECT_EQ(acuses, cuantas);
        EXPECT_EQ(vaciar(*s->cola).size(), static_cast<std::size_t>(cuantas));
    }
}

// Varios equipos juntos tampoco llenan el servidor: la ventana propia
// (127.0.0.1) siempre encuentra trabajadores libres.
TEST(ParesServidorSerie, LaVentanaPropiaConservaTrabajadoresLibres) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    std::vector<plataforma::SocketTcp> lentas;
    for (const char* par : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"})
        for (auto& c : retener(par, puerto, 5)) lentas.push_back(std::move(c));
    auto [r, tardo] = cronometrar("127.0.0.1", puerto, "/api/telemetria");
    EXPECT_NE(r.find("\"pista_id\""), std::string::npos);
    EXPECT_LT(tardo, 100ms);
    for (auto& c : lentas) c.enviar_todo("ay\":true}");
    int acuses = 0;
    for (auto& c : lentas) acuses += leer_hasta_cierre(c, 10s) == ACUSE_EXACTO;
    EXPECT_EQ(acuses, 25);
}

// Un cliente que lee la página unos bytes de vez en cuando, por debajo del
// ritmo mínimo, no retiene a su trabajador: pasada la gracia, se corta.
TEST(ParesServidorSerie, UnLectorQueGoteaSeCortaPorDebajoDelRitmoMinimo) {
    CarpetaTemporal tmp;
    const std::string pagina(4 << 20, 'p');
    escribir_archivo(tmp.ruta() / "interfaz_escritorio/index.html", pagina);
    EnCarpeta en(tmp.ruta());
    constexpr plataforma::SocketTcp::RitmoMinimo RITMO{1500ms, 1 << 20};
    auto s = arrancar_servidor_prueba(true, RITMO);
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    // Tantos lectores lentos como trabajadores, todos desde la ventana (sin cupo).
    std::vector<plataforma::SocketTcp> lectores;
    for (unsigned i = 0; i < remoto::TRABAJADORES_HTTP; ++i) {
        auto c = conectar_desde("127.0.0.1", puerto, 4096);
        ASSERT_TRUE(c.valido());
        c.enviar_todo("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        lectores.push_back(std::move(c));
    }
    std::atomic<bool> parar{false};
    std::size_t goteado = 0;  // lo que recibió el primero
    std::thread goteo([&] {
        char buf[16];
        while (!parar) {
            for (auto& c : lectores) {
                const long n = c.recibir_antes_de(buf, sizeof buf, 0ms);
                if (&c == &lectores.front() && n > 0) goteado += static_cast<std::size_t>(n);
            }
            std::this_thread::sleep_for(300ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    // Con los 16 ocupados, una petición más espera a que se corte alguno (la
    // gracia cuenta desde el primer envío; con sanitizadores y la máquina
    // cargada, preparar 16 páginas de 4 MiB lleva unos segundos).
    auto [r, tardo] = cronometrar("127.0.0.1", puerto, "/api/telemetria");
    EXPECT_NE(r.find("\"pista_id\""), std::string::npos);
    EXPECT_LT(tardo, RITMO.gracia + 10s);
    parar = true;
    goteo.join();
    // El trabajador que atendió la telemetría lo soltó el corte de otro lector;
    // el primero puede no estar cortado aún. Lo que le queda se lee a 640 KiB/s,
    // por debajo del piso de 1 MiB/s (leerlo de golpe lo volvería un lector
    // rápido, al que con razón no se corta): llega lo que quedaba en los búferes
    // del sistema y después el cierre, sin la página entera.
    std::string resto;
    char buf[64 << 10];
    const auto t0 = std::chrono::steady_clock::now();
    for (auto fin = t0 + 30s; std::chrono::steady_clock::now() < fin;) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        if (resto.size() > static_cast<std::size_t>(ms.count()) * (640 << 10) / 1000) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        const long n = lectores.front().recibir_antes_de(buf, sizeof buf, 10s);
        if (n <= 0) break;
        resto.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_LT(goteado + resto.size(), pagina.size());
}

// Un teléfono lento pero constante recibe la página entera aunque tarde
// varias veces la gracia: sólo cuenta la media de lo que recibe (un plazo fijo
// para la respuesta entera la cortaría).
TEST(ParesServidorSerie, UnLectorLentoPeroConstanteRecibeLaPaginaEntera) {
    CarpetaTemporal tmp;
    std::string pagina(512 << 10, 'p');
    escribir_archivo(tmp.ruta() / "interfaz_escritorio/index.html", pagina);
    EnCarpeta en(tmp.ruta());
    // Con el búfer de recepción pequeño y 8 KiB leídos cada 25 ms llegan como
    // mucho 320 KiB/s (la página tarda 1,6 s o más), y de sobra por encima del piso.
    constexpr plataforma::SocketTcp::RitmoMinimo RITMO{300ms, 16 << 10};
    auto s = arrancar_servidor_prueba(true, RITMO);
    ASSERT_TRUE(s);
    auto c = conectar_desde("127.0.0.2", s->estado.puerto, 16 << 10);
    ASSERT_TRUE(c.valido());
    const auto t0 = std::chrono::steady_clock::now();
    c.enviar_todo("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string r;
    char buf[8 << 10];
    for (long n; (n = c.recibir_antes_de(buf, sizeof buf, 10s)) > 0;) {
        r.append(buf, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(25ms);
    }
    const auto tardo = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(es_pagina(r));
    EXPECT_EQ(cuerpo_de(r), pagina);
    EXPECT_GT(tardo, 4 * RITMO.gracia);
}
