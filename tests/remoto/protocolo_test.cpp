// Lectura, análisis y funciones de texto de las peticiones HTTP.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <thread>

#include "ayudantes_http.h"
#include "remoto/organo_protocolo_http.h"

using namespace ridazer::remoto;
using ridazer::plataforma::SocketTcp;
using namespace std::chrono_literals;

namespace {

// Par de sockets conectados: el servidor lee de `servidor`, la prueba escribe en `cliente`.
struct Par {
    // Both ends come from an AF_UNIX stream socketpair wrapped in SocketTcp, so the protocol code
    // is exercised without any network port.
    SocketTcp servidor, cliente;
    Par() {
        int fds[2];
        // The pair is already connected: bytes written on fds[1] are readable on fds[0] and the
        // reverse, so no listen or accept step is needed.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        servidor = SocketTcp(fds[0]);
        cliente = SocketTcp(fds[1]);
    }
};

// Outcome of one timed read: what leer_peticion_http reported, the bytes it kept and how long it
// took.
struct Medida {
    LecturaPeticion lectura;
    std::string texto;
    std::chrono::milliseconds tardo;
};

// Each call starts from an empty buffer and times only leer_peticion_http; the default total
// deadline is PLAZO_PETICION, and tests that need a shorter cap pass their own.
Medida leer(Par& par, std::chrono::milliseconds plazo_total = PLAZO_PETICION) {
    std::string buffer;
    auto t0 = std::chrono::steady_clock::now();
    Medida m;
    m.lectura = leer_peticion_http(par.servidor, buffer, plazo_total);
    // steady_clock is used so clock adjustments cannot skew the timing assertions below.
    m.tardo = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // Only the first lectura.bytes of the buffer count as the request; substr clamps if the count
    // exceeds the buffer size.
    m.texto = buffer.substr(0, m.lectura.bytes);
    return m;
}

}  // namespace

// The request target keeps its query, while ruta drops it; cuerpo is whatever follows the blank
// line.
TEST(LineaPeticion, MetodoObjetivoRutaYCuerpo) {
    // Here ruta is "/api/pistas", cut at the '?' of "/api/pistas?x=1".
    auto p = parsear_linea_peticion("GET /api/pistas?x=1 HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->metodo, "GET");
    EXPECT_EQ(p->objetivo, "/api/pistas?x=1");
    EXPECT_EQ(p->ruta, "/api/pistas");
    EXPECT_EQ(p->cuerpo, "");

    // The body "{}" is the text after the CRLF CRLF.
    p = parsear_linea_peticion("POST /api/comando HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->cuerpo, "{}");

    // Espacios de sobra y sin versión; sólo LF: la línea es el texto entero.
    p = parsear_linea_peticion("  GET \t /x?a=b  ");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->metodo, "GET");
    EXPECT_EQ(p->ruta, "/x");
    // With LF-only line ends the target is still "/y", without any CRLF in the text.
    p = parsear_linea_peticion("GET /y HTTP/1.1\nHost: a\n\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->objetivo, "/y");

    // Rejected inputs: fewer than two tokens, a 0xFF byte that is never valid UTF-8, and a 0xC3
    // lead byte with no continuation byte.
    EXPECT_FALSE(parsear_linea_peticion("GET\r\n\r\n"));             // un solo token
    EXPECT_FALSE(parsear_linea_peticion("   \r\n"));                 // ninguno
    EXPECT_FALSE(parsear_linea_peticion("GET /\xff HTTP/1.1\r\n\r\n"));  // no es UTF-8
    EXPECT_FALSE(parsear_linea_peticion("GET /\xc3 HTTP/1.1\r\n\r\n"));  // carácter cortado
}

// evaluar_lectura classifies a partial buffer: Falta means keep reading, Completa means stop,
// Cortar means the length is unreadable, Excesiva means it is over the cap, and CabecerasCortadas
// means the buffer filled with no header end.
TEST(Lectura, EvaluacionDeCompletitud) {
    struct Caso {
        std::string recibido;
        Completitud esperado;
    };
    // Content-Length is searched case-insensitively anywhere in the text and tolerates spaces and
    // a leading '+'. So "X-Nota: content-length:9" demands 9 body bytes, and in the request line
    // "9 HTTP/1.1" is not a number. A negative value, a trailing "x", an empty value or an
    // overflowing value all give Cortar, and 2000000 gives Excesiva.
    const Caso casos[] = {
        {"GET", Completitud::Falta},
        {"GET / HTTP/1.1\r\nHost: a\r\n", Completitud::Falta},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", Completitud::Completa},
        {"POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", Completitud::Falta},
        {"POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", Completitud::Completa},
        {"POST / HTTP/1.1\r\ncOnTeNt-LeNgTh:   4  \r\n\r\nabcd", Completitud::Completa},
        {"POST / HTTP/1.1\r\ncontent-length: +4\r\n\r\nab", Completitud::Falta},
        {"POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\nab", Completitud::Cortar},
        {"POST / HTTP/1.1\r\nContent-Length: 4x\r\n\r\nab", Completitud::Cortar},
        {"POST / HTTP/1.1\r\nContent-Length: \r\n\r\nab", Completitud::Cortar},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", Completitud::Cortar},
        {"POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", Completitud::Excesiva},
        // Cualquier aparición cuenta, también dentro de otra cabecera.
        {"GET / HTTP/1.1\r\nX-Nota: content-length:9\r\n\r\nabc", Completitud::Falta},
        {"GET /?content-length:9 HTTP/1.1\r\n\r\nabc", Completitud::Cortar},  // "9 HTTP/1.1" no se lee
        {"GET / HTTP/1.1\r\nX-Content-Length: 0\r\n\r\n", Completitud::Completa},
        // Sólo LF: nunca hay fin de cabeceras.
        {"GET / HTTP/1.1\nHost: a\n\n", Completitud::Falta},
        {std::string(TAMANO_PETICION, 'a'), Completitud::CabecerasCortadas},
    };
    // The failure message shows at most 80 characters of the case, which keeps the TAMANO_PETICION
    // case readable.
    for (const auto& c : casos)
        EXPECT_EQ(evaluar_lectura(c.recibido).estado, c.esperado) << c.recibido.substr(0, 80);
    // total_esperado is the header size plus the declared length. Here that is 43 bytes of headers
    // plus 100000, giving 100043.
    EXPECT_EQ(evaluar_lectura("POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n").total_esperado,
              std::string("POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n").size() + 100000);
}

// The first send carries only 15 of the 40 body bytes; the reader must keep waiting through the
// 300 ms gap rather than return the short request.
TEST(Lectura, CuerpoEnDosPaquetesSeEsperaEntero) {
    Par par;
    std::string cuerpo(40, 'x');
    std::string cab = "POST /api/comando HTTP/1.1\r\nContent-Length: 40\r\n\r\n";
    // The writer runs on its own thread so its second send happens while leer is blocked reading.
    std::thread escritor([&] {
        par.cliente.enviar_todo(cab + cuerpo.substr(0, 15));
        std::this_thread::sleep_for(300ms);
        par.cliente.enviar_todo(cuerpo.substr(15));
    });
    auto m = leer(par);
    escritor.join();
    EXPECT_EQ(m.texto, cab + cuerpo);
    EXPECT_FALSE(m.lectura.excesiva);
}

// Only 30 of the declared 40 bytes ever arrive, so the read can end only on the receive timeout;
// 1400 ms is the lower bound the test allows for it, and the short body is still returned.
TEST(Lectura, CuerpoCortoTerminaPorElPlazoDeRecepcion) {
    Par par;
    std::string cab = "POST /x HTTP/1.1\r\nContent-Length: 40\r\n\r\n";
    par.cliente.enviar_todo(cab + std::string(30, 'y'));
    auto m = leer(par);
    EXPECT_EQ(m.texto, cab + std::string(30, 'y'));  // el manejador ve el cuerpo más corto
    EXPECT_GE(m.tardo, 1400ms);
}

// With LF-only headers evaluar_lectura never reports Completa, so the read ends on the end of
// stream from cerrar_escritura, well before any timeout.
TEST(Lectura, SoloSaltosDeLineaTerminaAlCerrarElCliente) {
    Par par;
    par.cliente.enviar_todo("GET /api/pistas HTTP/1.1\nHost: a\n\n");
    par.cliente.cerrar_escritura();
    auto m = leer(par);
    EXPECT_EQ(m.texto, "GET /api/pistas HTTP/1.1\nHost: a\n\n");
    EXPECT_LT(m.tardo, 1400ms);  // antes del plazo de recepción
}

// The writer needs its own thread because enviar_todo can block until the reader drains the socket
// pair.
TEST(Lectura, CuerpoMayorQueElBufferSeLeeEntero) {
    Par par;
    std::string cuerpo(100000, 'z');
    std::string cab = "POST /api/cancionero/guardar HTTP/1.1\r\nContent-Length: 100000\r\n\r\n";
    std::thread escritor([&] { par.cliente.enviar_todo(cab + cuerpo); });
    auto m = leer(par);
    escritor.join();
    EXPECT_EQ(m.lectura.bytes, cab.size() + cuerpo.size());
    EXPECT_EQ(m.texto, cab + cuerpo);
}

// The declared 5000000 is over the cap, so the read returns at once flagged excesiva instead of
// waiting for a body.
TEST(Lectura, CuerpoAnunciadoPorEncimaDelTopeSeRechaza) {
    Par par;
    par.cliente.enviar_todo("POST /x HTTP/1.1\r\nContent-Length: 5000000\r\n\r\nabc");
    auto m = leer(par);
    EXPECT_TRUE(m.lectura.excesiva);
    EXPECT_LT(m.tardo, 1400ms);  // antes del plazo de recepción
}

// 20000 filler bytes with no blank line fill the buffer; the read stops at exactly TAMANO_PETICION
// bytes and flags cabeceras_cortadas.
TEST(Lectura, CabecerasSinFinSeCortanEnElTamanoDelBuffer) {
    Par par;
    std::string largo = "GET /x HTTP/1.1\r\nX-Relleno: " + std::string(20000, 'r');
    std::thread escritor([&] { par.cliente.enviar_todo(largo); });
    auto m = leer(par);
    EXPECT_EQ(m.lectura.bytes, TAMANO_PETICION);
    EXPECT_TRUE(m.lectura.cabeceras_cortadas);
    // Closing the client makes the writer's pending send fail, so join cannot hang on the unread
    // remainder.
    par.cliente.cerrar();  // desbloquea al escritor si quedó a medias
    escritor.join();
}

// A byte every 200 ms keeps the per-receive timeout from ever expiring; only the 2000 ms total
// deadline passed to leer ends the read, which the 1900 ms to 5000 ms window checks.
TEST(Lectura, UnClienteQueGoteaNoPasaDelPlazoTotal) {
    Par par;
    std::atomic<bool> parar{false};
    std::thread goteo([&] {
        par.cliente.enviar_todo("POST /api/comando HTTP/1.1\r\n");
        while (!parar) {
            // The loop also ends when a send fails, as it does once the server side stops reading
            // and the pair is torn down.
            if (!par.cliente.enviar_todo("X")) break;
            std::this_thread::sleep_for(200ms);
        }
    });
    auto m = leer(par, 2000ms);
    // The flag is set only after the read returns, so the client keeps trickling bytes for the
    // whole read.
    parar = true;
    goteo.join();
    EXPECT_GE(m.tardo, 1900ms);
    EXPECT_LT(m.tardo, 5000ms);  // sin el plazo total seguiría leyendo mientras lleguen bytes
    EXPECT_GT(m.lectura.bytes, 0u);
}

// A peer that closes before sending anything yields a read of zero bytes.
TEST(Lectura, NadaRecibido) {
    Par par;
    par.cliente.cerrar();
    auto m = leer(par);
    EXPECT_EQ(m.lectura.bytes, 0u);
}

// Malformed escapes such as "100%", "%4", "%G1" and "%ñ" stay literal, '+' becomes a space and
// "%2B" becomes '+'. For "%%41", the first '%' is kept and "%41" gives 'A'. Decoded bytes that are
// not valid UTF-8 become U+FFFD (EF BF BD): a cut sequence gives one replacement, while the
// surrogate encoding ED A0 80 gives one per byte.
TEST(TextoUrl, Decodificacion) {
    struct Caso {
        const char* entrada;
        const char* salida;
    };
    const Caso casos[] = {
        {"%41%42", "AB"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"x%4", "x%4"},
        {"%G1", "%G1"},
        {"a+b", "a b"},
        {"%2B", "+"},
        {"%C3%B1", "ñ"},
        {"%FF", "\xEF\xBF\xBD"},
        {"%ñ", "%ñ"},
        {"%%41", "%A"},
        {"%e2%82%ac", "€"},
        {"%C3", "\xEF\xBF\xBD"},
        {"%E2%82", "\xEF\xBF\xBD"},               // secuencia cortada: un solo reemplazo
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // sustituto: cada byte
    };
    for (const auto& c : casos) EXPECT_EQ(decodificar_url(c.entrada), c.salida) << c.entrada;
}

// Unreserved characters pass through and every other byte becomes an uppercase %XX of its UTF-8
// bytes. So ñ becomes %C3%B1 and a space becomes %20, never '+', which the last line checks
// round-trips through decodificar_url.
TEST(TextoUrl, Codificacion) {
    EXPECT_EQ(a_hexadecimal("a b/ñ"), "a%20b%2F%C3%B1");
    EXPECT_EQ(a_hexadecimal("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(a_hexadecimal("+&?"), "%2B%26%3F");
    EXPECT_EQ(decodificar_url(a_hexadecimal("Canción «1» + ?&")), "Canción «1» + ?&");
}

// The query key is tried first and the JSON key second. A value that does not parse, is not finite
// or overflows a float (1e40) counts as absent. That is why "angulo=nan" falls back to the JSON
// 12, and "+2.5e1&x" stops at '&' to give 25.
TEST(TextoUrl, ValorParametro) {
    struct Caso {
        const char* texto;
        std::optional<float> esperado;
    };
    const Caso casos[] = {
        {"GET /api/inmersivo?angulo=30&gamma=0.5 HTTP/1.1", 30.0f},
        {"GET /api/inmersivo?angulo=30 HTTP/1.1", 30.0f},
        {"POST /api/inmersivo HTTP/1.1\r\n\r\n{\"angulo\": 45}", 45.0f},
        {"POST /api/inmersivo HTTP/1.1\r\n\r\n{\"angulo\": 45, \"gamma\": 1}", 45.0f},
        {"GET /api/inmersivo?angulo=abc HTTP/1.1", std::nullopt},
        {"GET /api/inmersivo?angulo=+2.5e1&x HTTP/1.1", 25.0f},
        {"GET /api/inmersivo?angulo=-7.25", -7.25f},
        {"GET /api/inmersivo?gamma=1 HTTP/1.1", std::nullopt},
        // Los valores no finitos no cuentan; la clave JSON sigue valiendo.
        {"GET /api/inmersivo?angulo=inf HTTP/1.1", std::nullopt},
        {"GET /api/inmersivo?angulo=NaN HTTP/1.1", std::nullopt},
        {"GET /api/inmersivo?angulo=1e40 HTTP/1.1", std::nullopt},
        {"GET /api/inmersivo?angulo=nan HTTP/1.1\r\n\r\n{\"angulo\":12}", 12.0f},
        {"POST / HTTP/1.1\r\n\r\n{\"angulo\":Infinity}", std::nullopt},
    };
    for (const auto& c : casos) {
        // The keys include their '=' and ':' so "gamma=1" or a longer name ending in "angulo" is
        // not taken for the parameter.
        auto v = valor_parametro(c.texto, "angulo=", "\"angulo\":");
        EXPECT_EQ(v, c.esperado) << c.texto;
    }
}

// Each pair of backslashes becomes one: four give two, three give two (one pair collapsed plus one
// left over), and a lone backslash is kept.
TEST(TextoUrl, BarrasDobles) {
    EXPECT_EQ(colapsar_barras_dobles("C:\\\\Musica\\\\a.flac"), "C:\\Musica\\a.flac");
    EXPECT_EQ(colapsar_barras_dobles("\\\\\\\\"), "\\\\");  // cuatro → dos
    EXPECT_EQ(colapsar_barras_dobles("\\\\\\"), "\\\\");    // tres → dos
    EXPECT_EQ(colapsar_barras_dobles("a\\b"), "a\\b");
}

// The header name matches case-insensitively and the value is trimmed of surrounding spaces. The
// lookup does not read the request line or anything after the blank line, so the "Host: otro" in
// the body is never returned.
TEST(TextoUrl, Cabeceras) {
    const char* pet = "GET / HTTP/1.1\r\nhOsT:  127.0.0.1:8443 \r\nOrigin: null\r\n\r\nHost: otro";
    EXPECT_EQ(valor_cabecera(pet, "Host"), "127.0.0.1:8443");
    EXPECT_EQ(valor_cabecera(pet, "Origin"), "null");
    EXPECT_FALSE(valor_cabecera(pet, "Referer"));
    EXPECT_FALSE(valor_cabecera("GET /Host: x HTTP/1.1\r\n\r\n", "Host"));  // no en la línea de petición
}

TEST(FormasRespuesta, LargosExactos) {
    // The lengths are pinned first so a change to the shared constants themselves is caught, not
    // only a mismatch between constant and generator.
    ASSERT_EQ(ridazer::pruebas::PREFLIGHT_EXACTO.size(), 191u);
    ASSERT_EQ(ridazer::pruebas::ACUSE_EXACTO.size(), 184u);
    EXPECT_EQ(respuesta_preflight(), ridazer::pruebas::PREFLIGHT_EXACTO);
    EXPECT_EQ(respuesta_acuse(), ridazer::pruebas::ACUSE_EXACTO);
    // Quotes inside the message are escaped as \" in the JSON error.
    EXPECT_EQ(json_fallo("ruta \"mala\""), "{\"ok\":false,\"error\":\"ruta \\\"mala\\\"\"}");
}

// Cada forma de respuesta con sus bytes escritos aquí tal cual.
TEST(FormasRespuesta, BytesExactosDeCadaForma) {
    // Every shape except the preflight, the acuse and the JSON-with-methods form ends with this
    // CORS plus close tail.
    const std::string cors_cierre = "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
    struct Caso {
        const char* nombre;
        std::function<void(SocketTcp&)> responder;
        std::string bytes;
    };
    const Caso casos[] = {
        {"json", [](SocketTcp& c) { responder_json(c, "{\"a\":1}"); },
         "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: 7\r\n" + cors_cierre +
             "{\"a\":1}"},
        {"json minúsculas", [](SocketTcp& c) { responder_json_minusculas(c, "{}"); },
         "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 2\r\n" + cors_cierre + "{}"},
        {"json con métodos", [](SocketTcp& c) { responder_json_con_metodos(c, "[]"); },
         "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 2\r\n"
         "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
         "Access-Control-Allow-Headers: Content-Type\r\nConnection: close\r\n\r\n[]"},
        {"imagen", [](SocketTcp& c) { responder_imagen(c, "image/png", "PNG"); },
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 3\r\nCache-Control: public, max-age=86400\r\n" +
             cors_cierre + "PNG"},
        {"no encontrado", [](SocketTcp& c) { responder_no_encontrado(c); },
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n" + cors_cierre},
        {"svg", [](SocketTcp& c) { responder_svg(c, "<svg/>"); },
         "HTTP/1.1 200 OK\r\nContent-Type: image/svg+xml; charset=utf-8\r\nContent-Length: 6\r\n" + cors_cierre +
             "<svg/>"},
        {"413", [](SocketTcp& c) { responder_demasiado_grande(c); },
         "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n" + cors_cierre},
        {"431", [](SocketTcp& c) { responder_cabeceras_demasiado_grandes(c); },
         "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n" + cors_cierre},
        {"preflight", [](SocketTcp& c) { responder_preflight(c); }, ridazer::pruebas::PREFLIGHT_EXACTO},
        {"acuse", [](SocketTcp& c) { responder_acuse(c); }, ridazer::pruebas::ACUSE_EXACTO},
    };
    // Each case gets a fresh pair; closing the server end after responding gives the client an end
    // of stream, so the read loop collects exactly the bytes one response wrote.
    for (const Caso& caso : casos) {
        Par par;
        caso.responder(par.servidor);
        par.servidor.cerrar();
        std::string recibido;
        char buf[4096];
        long n;
        while ((n = par.cliente.recibir_antes_de(buf, sizeof buf, 5s)) > 0) recibido.append(buf, static_cast<std::size_t>(n));
        EXPECT_EQ(recibido, caso.bytes) << caso.nombre;
    }
}

// A 4096-byte send buffer forces enviar_partes through partial writes. The 150 chunks include
// empty ones (every i divisible by 7, starting at 0) and sizes of i*13 bytes, so i=13 gives 169
// 'n' bytes, and a final 300000-byte chunk follows.
TEST(Sockets, EnvioEnPartesConEnviosParciales) {
    Par par;
    int pequeno = 4096;
    setsockopt(par.servidor.fd(), SOL_SOCKET, SO_SNDBUF, &pequeno, sizeof pequeno);
    // Más trozos que un solo sendmsg admite, vacíos incluidos, y uno grande.
    std::vector<std::string> datos;
    for (int i = 0; i < 150; ++i) datos.push_back(i % 7 == 0 ? std::string() : std::string(static_cast<std::size_t>(i * 13), char('a' + i % 26)));
    datos.push_back(std::string(300000, 'Z'));
    std::vector<std::string_view> partes(datos.begin(), datos.end());
    std::string esperado;
    for (const auto& d : datos) esperado += d;
    std::string recibido;
    // The reader drains concurrently; otherwise the sender would block once the small buffer
    // filled.
    std::thread lector([&] {
        char buf[8192];
        long n;
        while ((n = par.cliente.recibir_antes_de(buf, sizeof buf, 10s)) > 0) recibido.append(buf, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(par.servidor.enviar_partes(partes));
    par.servidor.cerrar();
    lector.join();
    EXPECT_EQ(recibido.size(), esperado.size());
    // EXPECT_TRUE on == avoids gtest printing both 300 KB strings on a mismatch; the size check
    // above already reports the lengths.
    EXPECT_TRUE(recibido == esperado);
}
